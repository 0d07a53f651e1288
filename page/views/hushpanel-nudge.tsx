// The nudge toward the companion under a ready verdict, until the user dismisses it.
import { openHushpanel } from "../app/companion";
import { addStyles } from "../app/later";
import { readinessStore } from "../store/readiness";
import nudgeStyles from "../styles/hushpanel-nudge.css?inline";
import { Icon } from "./icons";

addStyles(nudgeStyles);

export function HushpanelNudge() {
  return (
    <div class="hp-nudge">
      <button
        type="button"
        class="hp-close no-drag"
        aria-label="Dismiss"
        title="Dismiss"
        onClick={() => readinessStore.getState().patchSettings({ hushPanelNudgeDismissed: true })}
      >
        <Icon name="close" size={12} />
      </button>
      <img class="hp-mark" src="/hushpanel-wordmark.png" alt="Hushpanel" />
      <div class="hp-hook">Cleared to go. Want the controls to match?</div>
      <div class="hp-sub">One-tap mute, camera, and screen-share the moment you join the call.</div>
      <div class="hp-actions">
        <button type="button" class="hp-cta no-drag" onClick={openHushpanel}>
          Try Hushpanel
        </button>
      </div>
    </div>
  );
}
