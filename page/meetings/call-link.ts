// Which addresses are a video call's: the one table the host holds too, read by the same cases.

/** The texts of an event that may carry its call's link, in the order they are searched. */
export interface EventTexts {
  url: string;
  location: string;
  description: string;
  /** CONFERENCE, X-GOOGLE-CONFERENCE, X-MICROSOFT-SKYPETEAMSMEETINGURL, in that order. */
  conference: string[];
}

type PathRule = (path: string) => boolean;

const anyPath: PathRule = (path) => path.length > 1;
const under =
  (...prefixes: string[]): PathRule =>
  (path) =>
    prefixes.some((p) => path.startsWith(p) && path.length > p.length);

const EXACT: Record<string, PathRule> = {
  "meet.google.com": anyPath,
  "zoom.us": under("/j/", "/my/"),
  "teams.microsoft.com": under("/l/meetup-join/"),
  "teams.live.com": under("/meet/"),
  "webex.com": anyPath,
  "meet.jit.si": anyPath,
  "whereby.com": anyPath,
  "meet.goto.com": anyPath,
};
// Providers that give each customer a name of its own before their domain.
const SUFFIX: [string, PathRule][] = [
  [".zoom.us", EXACT["zoom.us"]],
  [".webex.com", EXACT["webex.com"]],
];

const SCHEME = "https://";
const END = /[\s"'<>]/;
const TRAILING = /[.,;:)\]]+$/;

/** Whether one whole https:// address is a call on a provider's host and path. */
function isCallAddress(address: string): boolean {
  const rest = address.slice(SCHEME.length);
  const cut = rest.search(/[/?#]/);
  const authority = cut < 0 ? rest : rest.slice(0, cut);
  const path = cut < 0 || rest[cut] !== "/" ? "/" : rest.slice(cut).replace(/[?#].*$/, "");
  // User info or any odd character could point a browser elsewhere than the host it seems to name.
  const parts = /^([a-z0-9.-]+)(?::(\d+))?$/i.exec(authority);
  if (!parts || (parts[2] !== undefined && parts[2] !== "443")) return false;
  const host = parts[1].toLowerCase();
  const rule = EXACT[host] ?? SUFFIX.find(([s]) => host.endsWith(s) && host.length > s.length)?.[1];
  return rule !== undefined && rule(path);
}

/** The first video-call link in a free text, or null. */
export function callLinkIn(text: string): string | null {
  const lower = text.toLowerCase();
  for (let at = lower.indexOf(SCHEME); at >= 0; at = lower.indexOf(SCHEME, at + 1)) {
    const tail = text.slice(at);
    const end = tail.search(END);
    const address = (end < 0 ? tail : tail.slice(0, end)).replace(TRAILING, "");
    if (isCallAddress(address)) return address;
  }
  return null;
}

/** The first video-call link in an event's fields, in their order; null when there is none. */
export function callLink(texts: EventTexts): string | null {
  for (const field of [texts.url, texts.location, texts.description, ...texts.conference]) {
    const link = callLinkIn(field);
    if (link) return link;
  }
  return null;
}
