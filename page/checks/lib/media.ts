// What every use of a camera or microphone shares: the name a failure goes by, and letting a
// stream go.

/** The name of a thrown DOMException-like error, or "" when it has none. */
export function errorName(err: unknown): string {
  if (err && typeof err === "object" && "name" in err && typeof err.name === "string") {
    return err.name;
  }
  return "";
}

const REFUSALS = new Set(["NotAllowedError", "SecurityError"]);

/** Whether an error of this name is access refused (by the user or the system), not a device fault. */
export function isRefusal(name: string): boolean {
  return REFUSALS.has(name);
}

/** The name a failed open stands for: what `nameError` makes of it, else the error's own name. */
export function failureName(err: unknown, nameError?: (err: unknown) => Promise<string>): Promise<string> {
  return nameError ? nameError(err) : Promise.resolve(errorName(err));
}

/** Stops every track of a stream; safe on null. */
export function stopStream(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((t) => t.stop());
}
