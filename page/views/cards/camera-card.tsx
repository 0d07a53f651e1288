// The camera card: live preview with its overlays, the camera picker, and the runner that judges it.
import { useEffect, useMemo, useState } from "preact/hooks";

import { createCameraCheck, startCameraRunner } from "../../checks/camera";
import { readinessStore } from "../../store/readiness";
import type { CheckFacts } from "../../store/types";
import { useReadiness } from "../../store/use-readiness";
import type { CardProps } from "./card-props";
import { DevicePicker } from "./device-picker";
import { PermissionDeniedRow } from "./permission-denied-row";
import { ResultCard } from "./result-card";

export function CameraCard({ index, expanded, toggle }: CardProps) {
  const result = useReadiness((s) => s.results.camera);
  const perm = useReadiness((s) => s.camPerm);
  const cameras = useReadiness((s) => s.cameras);
  const selected = useReadiness((s) => s.settings.defaultDevices.camera);
  const facts = useReadiness((s) => s.facts.camera);
  const check = useMemo(() => createCameraCheck(readinessStore), []);
  const videoRef = useMemo(() => (el: HTMLVideoElement | null) => check.attachVideo(el), [check]);
  const [view, setView] = useState(check.view);
  useEffect(() => {
    const off = check.onView(setView);
    const stop = startCameraRunner(readinessStore, check);
    return () => {
      off();
      stop();
    };
  }, [check]);

  const drawer =
    perm === "denied" ? (
      <PermissionDeniedRow pane="camera" note="Turn on camera access and you'll see yourself here." />
    ) : (
      <>
        <div class="cam">
          <video ref={videoRef} muted playsInline />
          {!view.live && (
            <div class="cam-fallback">{result.state === "checking" ? "Warming up the lens…" : "No preview"}</div>
          )}
          {view.live && !view.covered && (
            <div class="cam-tag">
              <span class="live-dot" />
              Live preview
            </div>
          )}
          {view.live && view.covered && <div class="cam-blocked">Lens covered?</div>}
        </div>
        <div class="row">
          {view.live && <span class="foot-note tnum cam-facts">{pictureLine(facts)}</span>}
          <DevicePicker
            devices={cameras}
            selected={selected}
            onChange={(id) => readinessStore.getState().selectDevice("camera", id)}
          />
        </div>
      </>
    );

  return <ResultCard result={result} index={index} expanded={expanded} toggle={toggle} drawer={drawer} />;
}

/** "1280 × 720 · 30 fps", or the size alone while the rate is still being counted. */
export function pictureLine(facts: CheckFacts["camera"]): string {
  if (!facts?.width || !facts.height) return "";
  const size = `${facts.width} × ${facts.height}`;
  return facts.fps === undefined ? size : `${size} · ${facts.fps} fps`;
}
