// The companion product's page, opened from the preflight nudge and the settings row.
import { commands } from "../host";

export const HUSHPANEL_URL = "https://hushpanel.app/?ref=onvela";

export function openHushpanel(): void {
  commands.openExternalUrl(HUSHPANEL_URL).catch((err) => console.warn("open url failed", err));
}
