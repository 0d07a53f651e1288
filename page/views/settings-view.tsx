// The settings screen: default devices, launch at login, the hotkey, meetings, the theme and the companion.
import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { openHushpanel } from "../app/companion";
import { addStyles } from "../app/later";
import { commands } from "../host";
import { readinessStore } from "../store/readiness";
import type { DeviceInfo, DeviceKind, Settings, Theme } from "../store/types";
import { useReadiness } from "../store/use-readiness";
import { HotkeyRecorder } from "./hotkey-recorder";
import { Icon } from "./icons";
import { MeetingsRows } from "./meetings-settings";
import hotkeyStyles from "../styles/hotkey-recorder.css?inline";
import settingsStyles from "../styles/settings.css?inline";

addStyles(settingsStyles, hotkeyStyles);

export interface SettingsViewProps {
  onBack: () => void;
}

export function SettingsView({ onBack }: SettingsViewProps) {
  const back = useRef<HTMLButtonElement>(null);
  const leave = useRef(onBack);
  leave.current = onBack;
  // Arriving here puts the keyboard on Back; Escape leaves, unless a control has used the key.
  useEffect(() => {
    back.current?.focus();
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) leave.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
  return (
    <div class="settings fade-in">
      <div class="view-head">
        <button type="button" class="iconbtn no-drag" aria-label="Back" ref={back} onClick={onBack}>
          <Icon name="back" size={20} />
        </button>
        <h1 class="vh-title">Settings</h1>
      </div>
      <Section label="Devices">
        <DeviceRow kind="camera" label="Camera" list="cameras" />
        <DeviceRow kind="mic" label="Microphone" list="mics" />
        <DeviceRow kind="speaker" label="Speaker" list="speakers" />
      </Section>
      <Section label="General">
        <AutostartRow />
        <HotkeyRecorder />
      </Section>
      <Section label="Meetings">
        <MeetingsRows />
      </Section>
      <Section label="Appearance">
        <ThemeRow />
      </Section>
      <Section label="In-call controls">
        <div class="set-row" data-row="hushpanel">
          <img src="/hushpanel-icon.png" alt="Hushpanel" width={24} height={24} />
          <div class="sr-text">
            <div class="sr-label">Hushpanel</div>
            <div class="sr-desc">One-tap mute, camera, and screen-share in any meeting.</div>
          </div>
          <button type="button" class="btn ghost sm no-drag" onClick={openHushpanel}>
            Try it
          </button>
        </div>
      </Section>
      <div class="set-about">
        {`Onvela v${__APP_VERSION__}. Fully local: no accounts, no cloud, no telemetry.`}
        <br />
        Free, from the team behind Hushpanel.
      </div>
    </div>
  );
}

// The label is stored as written; the style shows it in capitals.
function Section({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <>
      <div class="set-label">{label}</div>
      <div class="set-group">{children}</div>
    </>
  );
}

interface DeviceRowProps {
  kind: DeviceKind;
  label: string;
  list: "cameras" | "mics" | "speakers";
}

function DeviceRow({ kind, label, list }: DeviceRowProps) {
  const devices = useReadiness((s) => s[list]) as DeviceInfo[];
  const selected = useReadiness((s) => s.settings.defaultDevices?.[kind]);
  return (
    <div class="set-row" data-row={kind}>
      <Icon name={kind} size={18} />
      <div class="sr-label">{label}</div>
      <div class="sr-right">
        {devices.length === 0 ? (
          <span class="foot-note">System default</span>
        ) : (
          <select
            class="btn ghost sm no-drag"
            aria-label={label}
            value={selected ?? ""}
            onChange={(e) => readinessStore.getState().selectDevice(kind, e.currentTarget.value)}
          >
            {devices.map((d, i) => (
              <option key={`${d.id}-${i}`} value={d.id}>
                {d.label}
              </option>
            ))}
          </select>
        )}
      </div>
    </div>
  );
}

export interface AutostartDeps {
  show(on: boolean): void;
  patchSettings(partial: Partial<Settings>): void;
}

/** The host switches launch at login first; the setting follows only what the host carried out. */
export async function toggleAutostart(next: boolean, deps: AutostartDeps): Promise<void> {
  deps.show(next);
  try {
    await commands.setAutostart(next);
    deps.patchSettings({ autostart: next });
    return;
  } catch (err) {
    console.warn("autostart toggle failed", err);
  }
  try {
    deps.show((await commands.autostartEnabled()) === true);
  } catch {
    deps.show(!next);
  }
}

function AutostartRow() {
  const [shown, setShown] = useState(() => readinessStore.getState().settings.autostart === true);
  // Once the user has pressed the switch, a late answer to the first query must not undo it.
  const pressed = useRef(false);
  useEffect(() => {
    commands.autostartEnabled().then(
      (on) => {
        if (!pressed.current) setShown(on === true);
      },
      () => {},
    );
  }, []);
  const onPress = () => {
    pressed.current = true;
    void toggleAutostart(!shown, {
      show: setShown,
      patchSettings: (p) => readinessStore.getState().patchSettings(p),
    });
  };
  return (
    <div class="set-row" data-row="autostart">
      <div class="sr-text">
        <div class="sr-label">Launch at login</div>
        <div class="sr-desc">Keeps Onvela one click away in the background.</div>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={shown}
        aria-label="Launch at login"
        class={shown ? "switch no-drag on" : "switch no-drag"}
        onClick={onPress}
      />
    </div>
  );
}

const THEMES: [Theme, string][] = [
  ["system", "System"],
  ["light", "Light"],
  ["dark", "Dark"],
];

function ThemeRow() {
  const theme = useReadiness((s) => s.settings.theme);
  return (
    <div class="set-row" data-row="theme">
      <div class="sr-text">
        <div class="sr-label">Theme</div>
      </div>
      <div class="seg no-drag" role="group" aria-label="Theme">
        {THEMES.map(([value, text]) => (
          <button
            type="button"
            key={value}
            class={value === theme ? "on" : undefined}
            aria-pressed={value === theme}
            onClick={() => readinessStore.getState().patchSettings({ theme: value })}
          >
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}
