// The "Global hotkey" row: key chips, recording a new combination, the on/off switch.
import { useLayoutEffect, useRef, useState } from "preact/hooks";

import { applyHotkeyChange, hostShortcut } from "../app/hotkey-apply";
import { Runs } from "../checks/lib/runner";
import { acceleratorFromKey, currentPlatform, displayTokens, isMacPlatform } from "../app/hotkey-keys";
import { readinessStore } from "../store/readiness";
import { DEFAULT_HOTKEY } from "../store/settings";
import type { Settings } from "../store/types";
import { useReadiness } from "../store/use-readiness";

export interface HotkeyRecorderProps {
  /** Chips use the Mac symbols; by default taken from the page's platform. */
  mac?: boolean;
}

export function HotkeyRecorder({ mac = isMacPlatform(currentPlatform()) }: HotkeyRecorderProps) {
  const hotkey = useReadiness((s) => s.settings.hotkey);
  const enabled = useReadiness((s) => s.settings.hotkeyEnabled !== false);
  const [recording, setRecording] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Each recording session is a run of its own, so a late answer cannot end a newer session.
  const sessions = useRef(new Runs());
  const busy = useRef(false);

  const apply = async (accelerator: string | null, partial: Partial<Settings>) => {
    busy.current = true;
    try {
      return await applyHotkeyChange(accelerator, partial, {
        setGlobalShortcut: hostShortcut,
        patchSettings: (p) => readinessStore.getState().patchSettings(p),
        setError,
      });
    } finally {
      busy.current = false;
    }
  };

  const stopRecording = () => {
    sessions.current.drop();
    setRecording(false);
  };

  // Installed in the same commit that draws "Recording…", before the browser paints it: a key
  // pressed the moment the button shows it is recording is recorded (an effect would run a paint
  // later, and a quick press would be lost).
  useLayoutEffect(() => {
    if (!recording) return;
    const session = sessions.current.start();
    const onKeyDown = (e: KeyboardEvent) => {
      // Nothing else on the page may act on a key while a combination is being recorded.
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") return stopRecording();
      if (busy.current) return;
      if (e.key === "Backspace" || e.key === "Delete") {
        stopRecording();
        void apply(DEFAULT_HOTKEY, { hotkey: DEFAULT_HOTKEY, hotkeyEnabled: true });
        return;
      }
      const accelerator = acceleratorFromKey(e);
      if (!accelerator) return;
      void apply(accelerator, { hotkey: accelerator, hotkeyEnabled: true }).then((ok) => {
        if (ok && !session.aborted) stopRecording();
      });
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [recording]);

  const toggleRecording = () => {
    setError(null);
    if (recording) return stopRecording();
    sessions.current.drop();
    setRecording(true);
  };

  const toggleEnabled = () => {
    setError(null);
    const next = !enabled;
    const stored = readinessStore.getState().settings.hotkey;
    void apply(next ? stored : null, { hotkeyEnabled: next });
  };

  const tokens = displayTokens(hotkey ?? "", mac);
  // The name starts with what the button does and ends with what it shows, so speech input works.
  const label = `Change global hotkey, ${recording ? "Recording…" : tokens.join(" ")}`;
  const buttonClass = `btn ghost sm no-drag hotkey-recorder${recording ? " recording" : ""}`;
  return (
    <div class="set-row" data-row="hotkey">
      <div class="sr-text">
        <div class="sr-label">Global hotkey</div>
        <div class="sr-desc">{recording ? "Press a key combination…" : "Summon the check from anywhere."}</div>
        {error && (
          <div class="sr-desc error" role="alert">
            {error}
          </div>
        )}
      </div>
      <div class="sr-right row">
        <button
          type="button"
          class={buttonClass}
          aria-label={label}
          aria-pressed={recording}
          disabled={!enabled}
          onClick={toggleRecording}
        >
          {recording ? (
            <span class="foot-note">Recording…</span>
          ) : (
            tokens.map((token, i) => (
              <span class="kbd" key={i}>
                {token}
              </span>
            ))
          )}
        </button>
        <button
          type="button"
          role="switch"
          aria-checked={enabled}
          aria-label="Global hotkey"
          class={enabled ? "switch no-drag on" : "switch no-drag"}
          onClick={toggleEnabled}
        />
      </div>
    </div>
  );
}
