// The first user gesture: it lets audio run, and re-runs a noise check that audio held back.
import type { StoreApi } from "zustand/vanilla";

import { existingAudioContext } from "../checks/lib/audio";
import { heldBackByAudio } from "../checks/noise";
import type { ReadinessStore } from "../store/readiness";

/**
 * The first pointer or key press of the page's life resumes the shared audio context. Where the
 * noise check could not listen because audio was held back until then, it re-runs that check
 * through `rerunNoise`; any other noise result stands, so the press starts no run of its own.
 */
export function installAudioUnlock(
  store: StoreApi<ReadinessStore>,
  rerunNoise: () => void = () => store.getState().recheck("noise"),
): () => void {
  const events = ["pointerdown", "keydown"] as const;
  const remove = () => events.forEach((e) => window.removeEventListener(e, unlock, true));
  function unlock() {
    remove();
    // A context in use resumes within this gesture; none is made here, as one nobody uses is
    // closed again (the press itself lets the next one run where the engine waits for one).
    existingAudioContext()
      ?.resume()
      .catch(() => {});
    if (heldBackByAudio(store.getState().results.noise)) rerunNoise();
  }
  events.forEach((e) => window.addEventListener(e, unlock, true));
  return remove;
}
