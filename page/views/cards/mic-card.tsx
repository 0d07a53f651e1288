// The microphone card: the voice test button, its live meter, the microphone picker, and the fix
// for a microphone muted or turned down in the sound settings.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { createMicCheck, METER_BARS, startMicRunner } from "../../checks/mic";
import { readinessStore } from "../../store/readiness";
import { useReadiness } from "../../store/use-readiness";
import type { CardProps } from "./card-props";
import { DevicePicker } from "./device-picker";
import { PermissionDeniedRow } from "./permission-denied-row";
import { AudioFixButton, ResultCard } from "./result-card";

const BARS = Array.from({ length: METER_BARS }, (_, k) => k);

export function MicCard({ index, expanded, toggle }: CardProps) {
  const result = useReadiness((s) => s.results.mic);
  const perm = useReadiness((s) => s.micPerm);
  const mics = useReadiness((s) => s.mics);
  const selected = useReadiness((s) => s.settings.defaultDevices.mic);
  const check = useMemo(() => createMicCheck(readinessStore), []);
  const [view, setView] = useState(check.view);
  const meter = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // The meter moves every frame, so its bars are set directly rather than re-rendered.
    check.meterSink = (heights) => {
      const bars = meter.current?.children;
      if (!bars) return;
      heights.forEach((h, k) => {
        const fill = bars[k]?.firstElementChild as HTMLElement | null;
        if (fill) fill.style.height = `${h}%`;
      });
    };
    const off = check.onView(setView);
    const stop = startMicRunner(readinessStore, check);
    return () => {
      off();
      stop();
      check.meterSink = null;
    };
  }, [check]);

  const drawer =
    perm === "denied" ? (
      <PermissionDeniedRow pane="microphone" note="Turn on mic access so we can test your voice." />
    ) : (
      <>
        {view.testing && (
          <div class="meter" ref={meter} aria-hidden="true">
            {BARS.map((k) => (
              <div key={k} class="bar">
                <span />
              </div>
            ))}
          </div>
        )}
        <div class="row apart">
          <DevicePicker
            devices={mics}
            selected={selected}
            onChange={(id) => readinessStore.getState().selectDevice("mic", id)}
          />
          <div class="row">
            <AudioFixButton fix={result.fix} />
            {/* A muted microphone sends nothing to test. */}
            {!view.muted && (
              <button
                type="button"
                class={view.testing ? "btn sm accent mic-test" : "btn sm accent"}
                disabled={view.testing}
                onClick={() => void check.startTest()}
              >
                {view.testing ? `Listening… ${view.countdown}s` : "Say something"}
              </button>
            )}
          </div>
        </div>
      </>
    );

  return <ResultCard result={result} index={index} expanded={expanded} toggle={toggle} drawer={drawer} />;
}
