// The device picker a card's drawer shows: one select over the devices of one kind.
import type { DeviceInfo, DeviceKind } from "../../store/types";

export interface DevicePickerProps {
  devices: DeviceInfo[];
  selected?: string | null;
  onChange: (id: string) => void;
}

// The picker sits in a drawer with no visible label of its own; its name says what it chooses.
const PICKER_NAMES: Record<DeviceKind, string> = {
  camera: "Camera device",
  mic: "Microphone device",
  speaker: "Speaker device",
};

export function DevicePicker({ devices, selected, onChange }: DevicePickerProps) {
  if (devices.length === 0) return <span class="foot-note">No devices</span>;
  return (
    <select
      class="picker no-drag"
      aria-label={PICKER_NAMES[devices[0].kind]}
      value={selected ?? ""}
      onChange={(e) => onChange((e.currentTarget as HTMLSelectElement).value)}
    >
      {devices.map((d, i) => (
        <option key={`${d.id}-${i}`} value={d.id}>
          {d.label}
        </option>
      ))}
    </select>
  );
}
