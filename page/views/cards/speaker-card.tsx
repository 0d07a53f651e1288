// The speaker card: the test tone, the yes/no question, the speaker picker, the fix for an output
// muted or turned down in the sound settings, and a side remark about the output when there is one.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { createSpeakerCheck, startSpeakerRunner, type SpeakerView } from "../../checks/speaker";
import { readinessStore } from "../../store/readiness";
import { useReadiness } from "../../store/use-readiness";
import { StatusGlyph } from "../check-card";
import { Icon } from "../icons";
import type { CardProps } from "./card-props";
import { DevicePicker } from "./device-picker";
import { AudioFixButton, ResultCard } from "./result-card";

export function SpeakerCard({ index, expanded, toggle }: CardProps) {
  const result = useReadiness((s) => s.results.speaker);
  const speakers = useReadiness((s) => s.speakers);
  const selected = useReadiness((s) => s.settings.defaultDevices.speaker);
  const note = useReadiness((s) => s.notes.speaker);
  const check = useMemo(() => createSpeakerCheck(readinessStore), []);
  const [view, setView] = useState(check.view);
  const playButton = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);
  useEffect(() => {
    if (refocus.current) playButton.current?.focus();
    refocus.current = false;
  }, [view]);
  useEffect(() => {
    // The microphone can answer while the question has the keyboard's focus; the question then
    // goes away, and focus moves to the play button rather than being lost with it.
    const off = check.onView((next: SpeakerView) => {
      refocus.current = !!document.activeElement?.closest("[data-question]");
      setView(next);
    });
    const stop = startSpeakerRunner(readinessStore, check);
    return () => {
      off();
      stop();
    };
  }, [check]);

  const drawer = (
    <>
      <div class="row wrap">
        <AudioFixButton fix={result.fix} />
        {/* No tone goes into a muted output. */}
        {!view.muted && (
          <button
            type="button"
            ref={playButton}
            class={view.played ? "btn sm" : "btn sm accent"}
            onClick={() => check.play()}
          >
            <Icon name="speaker" size={15} />
            {view.played ? "Play again" : "Play test tone"}
          </button>
        )}
        {view.played && view.answer === null && (
          <>
            <span class="foot-note">Did you hear it?</span>
            <button type="button" class="btn sm" data-question onClick={() => check.answer("yes")}>
              Yes
            </button>
            <button type="button" class="btn ghost sm" data-question onClick={() => check.answer("no")}>
              No
            </button>
          </>
        )}
        {(view.answer === "yes" || view.answer === "heard") && (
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
      {/* Always present, so that a remark arriving later is announced. */}
      <div class="row speaker-note" role="status">
        {note && <span class="foot-note">{note}</span>}
      </div>
    </>
  );

  return <ResultCard result={result} index={index} expanded={expanded} toggle={toggle} drawer={drawer} />;
}
