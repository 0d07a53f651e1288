// The frame a device check draws its result in (always expandable, value line from the result),
// and the button for the fix in the sound settings that a result may carry.
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";

import { applyAudioFix, isAudioFix } from "../../checks/lib/sound-settings";
import { readinessStore } from "../../store/readiness";
import type { CheckFix, CheckResult } from "../../store/types";
import { CheckCard } from "../check-card";
import type { CardProps } from "./card-props";

export function ResultCard(props: CardProps & { result: CheckResult; drawer: ComponentChildren }) {
  const { result, index, expanded, toggle, drawer } = props;
  return (
    <CheckCard
      icon={result.id}
      title={result.title}
      value={result.detail || "Checking…"}
      state={result.state}
      index={index}
      canExpand={true}
      expanded={expanded}
      toggle={toggle}
      drawer={drawer}
    />
  );
}

/**
 * Has the host unmute or raise the microphone or output in use, then re-runs the checks that it
 * touches. Offered in the card's drawer and, for the blocking check, in the fix card; nothing for
 * any other fix.
 */
export function AudioFixButton({ fix }: { fix: CheckFix | undefined }) {
  // Held while the host works, so that a second press cannot send the fix twice.
  const [busy, setBusy] = useState(false);
  if (!fix || !isAudioFix(fix.action)) return null;
  const action = fix.action;
  const press = () => {
    setBusy(true);
    void applyAudioFix(readinessStore, action).finally(() => setBusy(false));
  };
  return (
    <button type="button" class="btn accent sm" disabled={busy} onClick={press}>
      {fix.label}
    </button>
  );
}
