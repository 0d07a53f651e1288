// The drawer row of a device card whose access is denied: what to do, and the way to the OS pane.
import { commands, type PrivacyPane } from "../../host";

export interface PermissionDeniedRowProps {
  pane: PrivacyPane;
  note: string;
}

export function PermissionDeniedRow({ pane, note }: PermissionDeniedRowProps) {
  return (
    <div class="row apart">
      <span class="foot-note">{note}</span>
      <button
        type="button"
        class="btn sm accent"
        onClick={() => void commands.openPrivacySettings(pane).catch(() => {})}
      >
        Open Settings
      </button>
    </div>
  );
}
