// The speaker card: the test tone, the yes/no question, and the speaker picker.
import { useEffect, useMemo, useState } from "preact/hooks";

import { createSpeakerCheck, startSpeakerRunner } from "../../checks/speaker";
import { readinessStore } from "../../store/readiness";
import { useReadiness } from "../../store/use-readiness";
import { StatusGlyph } from "../check-card";
import { Icon } from "../icons";
import type { CardProps } from "./card-props";
import { DevicePicker } from "./device-picker";
import { ResultCard } from "./result-card";

export function SpeakerCard({ index, expanded, toggle }: CardProps) {
  const result = useReadiness((s) => s.results.speaker);
  const speakers = useReadiness((s) => s.speakers);
  const selected = useReadiness((s) => s.settings.defaultDevices.speaker);
  const check = useMemo(() => createSpeakerCheck(readinessStore), []);
  const [view, setView] = useState(check.view);
  useEffect(() => {
    const off = check.onView(setView);
    const stop = startSpeakerRunner(readinessStore, check);
    return () => {
      off();
      stop();
    };
  }, [check]);

  const drawer = (
    <>
      <div class="row wrap">
        <button type="button" class={view.played ? "btn sm" : "btn sm accent"} onClick={() => check.play()}>
          <Icon name="speaker" size={15} />
          {view.played ? "Play again" : "Play test tone"}
        </button>
        {view.played && view.answer === null && (
          <>
            <span class="foot-note">Did you hear it?</span>
            <button type="button" class="btn sm" onClick={() => check.answer("yes")}>
              Yes
            </button>
            <button type="button" class="btn ghost sm" onClick={() => check.answer("no")}>
              No
            </button>
          </>
        )}
        {view.answer === "yes" && (
          <span class="foot-note ok">
            <StatusGlyph kind="pass" />
            All set
          </span>
        )}
      </div>
      <div class="row apart">
        {speakers.length > 0 ? (
          <DevicePicker
            devices={speakers}
            selected={selected}
            onChange={(id) => readinessStore.getState().selectDevice("speaker", id)}
          />
        ) : (
          <span class="foot-note">System default output</span>
        )}
      </div>
    </>
  );

  return <ResultCard result={result} index={index} expanded={expanded} toggle={toggle} drawer={drawer} />;
}
