// First-run screen. For now it only lets the user finish onboarding and start the first check.
import { HeroRing } from "./hero-ring";

export interface OnboardingViewProps {
  onDone: () => void;
}

export function OnboardingView({ onDone }: OnboardingViewProps) {
  return (
    <div class="onboarding fade-in">
      <HeroRing phase="checking" progress={0} size={64} />
      <h2 class="ob-title">Welcome to Onvela</h2>
      <p class="ob-sub">A quick check of camera, mic, room and network before every call.</p>
      <button type="button" class="btn accent no-drag" onClick={onDone}>
        Run my first check
      </button>
    </div>
  );
}
