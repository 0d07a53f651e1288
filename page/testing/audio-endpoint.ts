// A sound endpoint as the host reports it, for tests: a plain wired default device of which the
// sound system knows nothing more unless `more` says so.
import type { AudioEndpoint } from "../store/types";

export function audioEndpoint(
  kind: AudioEndpoint["kind"],
  label: string,
  more: Partial<AudioEndpoint> = {},
): AudioEndpoint {
  return {
    kind,
    label,
    isDefault: true,
    bluetooth: false,
    handsFree: false,
    sampleRate: 48000,
    muted: null,
    volume: null,
    ...more,
  };
}
