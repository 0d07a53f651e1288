// The main screen: the verdict, what to fix, a heads-up about the computer, the cards, a
// re-run and the companion offer.
import { useEffect } from "preact/hooks";

import { later, useLater } from "../app/later";
import { REPLAY_MS } from "../app/celebration";
import { startPermissionGate } from "../checks/lib/permissions";
import { readinessStore } from "../store/readiness";
import { CHECK_IDS, type CheckId, type CheckResult, type HeroPhase, type OverallReadiness } from "../store/types";
import { useReadiness } from "../store/use-readiness";
import { checkCards } from "./cards";
import { AudioFixButton } from "./cards/result-card";
import { CheckAnnouncer } from "./check-announcer";
import { StatusGlyph } from "./check-card";
import { HeadsUp } from "./heads-up";
import { HeroRing } from "./hero-ring";
import { Icon } from "./icons";
import { ReportButton } from "./report-button";
import { headerTexts, notesOf } from "./verdict-words";

export interface PreflightViewProps {
  heroPhase: HeroPhase;
  ready: boolean;
  expandedCheck: CheckId | null;
  toggleExpanded: (id: CheckId) => void;
  celebrate: (ms?: number) => void;
}

export { headerTexts, notesOf };

/** The first result in check order that blocks the user. */
export function blockingResult(results: Record<CheckId, CheckResult>): CheckResult | undefined {
  return CHECK_IDS.map((id) => results[id]).find((r) => r.state === "fail" || r.state === "needs-permission");
}

// The gate draws nothing; mounting it here ties its life to this view.
function PermissionGate() {
  useEffect(() => startPermissionGate(readinessStore), []);
  return null;
}

export function PreflightView(props: PreflightViewProps) {
  const { heroPhase, ready, expandedCheck, toggleExpanded, celebrate } = props;
  const overall = useReadiness((s) => s.overall);
  const results = useReadiness((s) => s.results);
  const nudgeDismissed = useReadiness((s) => s.settings.hushPanelNudgeDismissed === true);
  const blocking = overall === "not-ready" ? blockingResult(results) : undefined;
  const notes = overall === "ready-with-notes" ? notesOf(results) : [];

  return (
    <>
      <LaterMeetingLine />
      <Header overall={overall} heroPhase={heroPhase} ready={ready} celebrate={celebrate} />
      {blocking && <FixCard result={blocking} />}
      {notes.length > 0 && (
        <div class="notes fade-in">
          {notes.map((r) => (
            <div class="note" key={r.id}>
              <span class="n-ic">
                <StatusGlyph kind="warn" size={15} />
              </span>
              {r.detail}
            </div>
          ))}
        </div>
      )}
      <HeadsUp />
      <PermissionGate />
      <CheckAnnouncer />
      <div class="cards">
        {CHECK_IDS.map((id, index) => {
          const Card = checkCards[id];
          // The noise card never opens, so it is not bound to the shell's expansion.
          const expandable = id !== "noise";
          return (
            <Card
              key={id}
              index={index}
              expanded={expandable && expandedCheck === id}
              toggle={expandable ? () => toggleExpanded(id) : () => {}}
            />
          );
        })}
      </div>
      <Footer checking={overall === "checking"} />
      {ready && !nudgeDismissed && <LaterNudge />}
    </>
  );
}

type HeaderProps = Pick<PreflightViewProps, "heroPhase" | "ready" | "celebrate"> & {
  overall: OverallReadiness;
};

function Header({ overall, heroPhase, ready, celebrate }: HeaderProps) {
  const [status, sub] = headerTexts(overall, heroPhase);
  return (
    <div class="gr-head">
      <div
        class="hero-light no-drag"
        title={ready ? "Replay" : undefined}
        onClick={() => ready && celebrate(REPLAY_MS)}
      >
        <HeroRing phase={heroPhase} progress={overall === "checking" ? 0.6 : 1} size={46} />
      </div>
      <div class="head-text">
        {/* The view's heading, and the one place the verdict is announced as it changes. */}
        <h1 class="head-status" aria-live="polite" aria-atomic="true">
          {status}
        </h1>
        <div class="head-sub">{sub}</div>
      </div>
    </div>
  );
}

function Footer({ checking }: { checking: boolean }) {
  return (
    <div class="gr-foot">
      <button
        type="button"
        class="btn ghost sm no-drag"
        disabled={checking}
        onClick={() => readinessStore.getState().runPreflight()}
      >
        <Icon name="recheck" />
        Re-check
      </button>
      <ReportButton />
      <span class="spacer" />
      <span class="foot-note">
        <Icon name="lock" />
        Local only
      </span>
    </div>
  );
}

function FixCard({ result }: { result: CheckResult }) {
  const suffix = result.state === "needs-permission" ? " needs the green light" : " needs a look";
  return (
    <div class="fix-card fade-in">
      <div class="fc-head">
        <span class="fc-icon">
          <Icon name={result.id} size={20} />
        </span>
        <div class="fc-title">{result.title + suffix}</div>
      </div>
      <div class="fc-desc">{result.detail}</div>
      <div class="fc-actions">
        <button type="button" class="btn accent" onClick={() => readinessStore.getState().recheck(result.id)}>
          Re-check
        </button>
        <AudioFixButton fix={result.fix} />
      </div>
    </div>
  );
}

export function TakeoverContent({ phase, overall }: { phase: HeroPhase; overall: OverallReadiness }) {
  return (
    <>
      <HeroRing phase={phase} progress={1} size={140} />
      <div class="hero-word">READY</div>
      <div class="hero-sub">
        {overall === "ready-with-notes" ? "Good to go, with a couple of footnotes." : "Lights are green. Go get 'em."}
      </div>
    </>
  );
}

/** The line has nothing to say before the host's meetings come, after the first paint. */
const meetingLinePart = later(() => import("./meeting-line"));

/** Shown only under a ready verdict, long after the first paint. */
const nudgePart = later(() => import("./hushpanel-nudge"));

function LaterNudge() {
  const part = useLater(nudgePart);
  return part ? <part.HushpanelNudge /> : null;
}

function LaterMeetingLine() {
  const part = useLater(meetingLinePart);
  return part ? <part.MeetingLine /> : null;
}
