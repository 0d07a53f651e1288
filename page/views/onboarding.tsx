// First-run screen: one card each for camera and microphone access, then the first check.
import { useState } from "preact/hooks";

import { addStyles } from "../app/later";
import { stopStream } from "../checks/lib/media";
import { commands, type PrivacyPane } from "../host";
import onboardingStyles from "../styles/onboarding.css?inline";
import { StatusGlyph } from "./check-card";
import { HeroRing } from "./hero-ring";
import { Icon } from "./icons";

addStyles(onboardingStyles);

export type Access = "idle" | "asking" | "granted" | "denied";

export interface OnboardingViewProps {
  onDone: () => void;
}

interface PermCardDef {
  icon: "camera" | "mic";
  title: string;
  desc: string;
  constraints: MediaStreamConstraints;
  pane: PrivacyPane;
}

const CAMERA: PermCardDef = {
  icon: "camera",
  title: "Camera",
  desc: "So we can show your face and check you're framed up.",
  constraints: { video: true },
  pane: "camera",
};

const MICROPHONE: PermCardDef = {
  icon: "mic",
  title: "Microphone",
  desc: "So we can watch your levels. Never recorded, never stored.",
  constraints: { audio: true },
  pane: "microphone",
};

const BLOCKED = "Blocked. Flip it on in System Settings.";

/** Asks for one kind of device; any failure (refused, missing, busy) counts as blocked. */
export async function requestAccess(constraints: MediaStreamConstraints): Promise<"granted" | "denied"> {
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints);
    // Only the answer matters; the device is released at once.
    stopStream(stream);
    return "granted";
  } catch {
    return "denied";
  }
}

export function OnboardingView({ onDone }: OnboardingViewProps) {
  const [camera, setCamera] = useState<Access>("idle");
  const [mic, setMic] = useState<Access>("idle");
  const ready = camera === "granted" && mic === "granted";
  return (
    <div class="onboarding fade-in">
      <div class="ob-welcome">
        <HeroRing phase="checking" progress={0} size={64} />
        <h1 class="ob-title">Welcome to Onvela</h1>
        <p class="ob-sub">Two quick yeses and you'll get a calm green light before every call.</p>
      </div>
      <PermCard def={CAMERA} access={camera} setAccess={setCamera} />
      <PermCard def={MICROPHONE} access={mic} setAccess={setMic} />
      <div class="ob-actions">
        <button type="button" class="btn accent" disabled={!ready} onClick={onDone}>
          Run my first check
        </button>
        <span class="foot-note">
          <Icon name="lock" />
          All checked on-device. Nothing leaves your computer.
        </span>
      </div>
    </div>
  );
}

interface PermCardProps {
  def: PermCardDef;
  access: Access;
  setAccess: (access: Access) => void;
}

function PermCard({ def, access, setAccess }: PermCardProps) {
  const allow = async () => {
    setAccess("asking");
    setAccess(await requestAccess(def.constraints));
  };
  return (
    <div class="perm-card" data-perm={def.pane} data-granted={access === "granted" ? "true" : "false"}>
      <div class="pc-ic">
        <Icon name={def.icon} size={22} />
      </div>
      <div class="pc-body">
        <div class="pc-title">{def.title}</div>
        <div class="pc-desc">{access === "denied" ? BLOCKED : def.desc}</div>
      </div>
      {access === "granted" && (
        <span class="pill pass">
          <StatusGlyph kind="pass" />
          Allowed
        </span>
      )}
      {access === "denied" && (
        <button type="button" class="btn sm" onClick={() => commands.openPrivacySettings(def.pane).catch(() => {})}>
          Settings
        </button>
      )}
      {(access === "idle" || access === "asking") && (
        // The web view's own prompt may take a while; one question at a time.
        <button type="button" class="btn sm accent" disabled={access === "asking"} onClick={allow}>
          Allow
        </button>
      )}
    </div>
  );
}
