// Every hotkey change goes to the host first; the settings only learn what the host accepted.
import { commands } from "../host";
import type { Settings } from "../store/types";

export const HOTKEY_UNAVAILABLE = "That shortcut is unavailable — it may be taken by another app.";

export interface ApplyDeps {
  setGlobalShortcut(accelerator: string | null): Promise<unknown>;
  patchSettings(partial: Partial<Settings>): void;
  setError(text: string | null): void;
}

/** Registers `accelerator` (none when null or empty) and, once accepted, stores `partial`. */
export async function applyHotkeyChange(
  accelerator: string | null,
  partial: Partial<Settings>,
  deps: ApplyDeps,
): Promise<boolean> {
  try {
    await deps.setGlobalShortcut(accelerator ? accelerator : null);
  } catch (err) {
    console.warn("global shortcut registration failed", err);
    deps.setError(HOTKEY_UNAVAILABLE);
    return false;
  }
  deps.setError(null);
  deps.patchSettings(partial);
  return true;
}

export const hostShortcut = (accelerator: string | null) => commands.setGlobalShortcut(accelerator);
