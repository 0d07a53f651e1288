// The settings screen. For now only its head, so the view flow can reach it and come back.
import { Icon } from "./icons";

export interface SettingsViewProps {
  onBack: () => void;
}

export function SettingsView({ onBack }: SettingsViewProps) {
  return (
    <div class="settings fade-in">
      <div class="view-head">
        <button type="button" class="iconbtn no-drag" aria-label="Back" onClick={onBack}>
          <Icon name="back" size={20} />
        </button>
        <div class="vh-title">Settings</div>
      </div>
    </div>
  );
}
