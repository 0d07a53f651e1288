import { act, cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";

import { later, loadLater, useLater } from "./later";

type Part = { Shown: (p: { word: string }) => preact.JSX.Element };

function Uses({ part, word }: { part: ReturnType<typeof later<Part>>; word: string }) {
  const m = useLater(part);
  return m ? <m.Shown word={word} /> : <i>nothing yet</i>;
}

const shown = ({ word }: { word: string }) => <b>{word}</b>;

/** A part whose fetch the test answers. */
function heldPart() {
  const answers: { resolve: (m: Part) => void; reject: (e: Error) => void }[] = [];
  const fetch = vi.fn(() => new Promise<Part>((resolve, reject) => answers.push({ resolve, reject })));
  return { part: later(fetch), fetch, answers };
}

afterEach(() => cleanup());

describe("parts kept out of the start script", () => {
  it("draws nothing until the part is in, fetches it once for every user, then draws each", async () => {
    const { part, fetch, answers } = heldPart();
    const { container } = render(
      <>
        <Uses part={part} word="one" />
        <Uses part={part} word="two" />
      </>,
    );
    expect(container.textContent).toBe("nothing yetnothing yet");
    expect(fetch).toHaveBeenCalledTimes(1);
    await act(() => answers[0].resolve({ Shown: shown }));
    await waitFor(() => expect(container.textContent).toBe("onetwo"));
    expect(part.loaded?.Shown).toBe(shown);
    // Drawn again at once from then on, with no fetch.
    const again = render(<Uses part={part} word="three" />);
    expect(again.container.textContent).toBe("three");
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("a fetch that failed is made again the next time the part is wanted", async () => {
    const { part, fetch, answers } = heldPart();
    const first = part.load();
    answers[0].reject(new Error("gone"));
    await expect(first).rejects.toThrow("gone");
    expect(part.loaded).toBeUndefined();
    const { container } = render(<Uses part={part} word="back" />);
    expect(fetch).toHaveBeenCalledTimes(2);
    await act(() => answers[1].resolve({ Shown: shown }));
    await waitFor(() => expect(container.textContent).toBe("back"));
  });

  it("loadLater fetches every part not yet in, and settles though one of them fails", async () => {
    const failing = heldPart();
    const held = heldPart();
    const all = loadLater();
    expect(failing.fetch).toHaveBeenCalledTimes(1);
    expect(held.fetch).toHaveBeenCalledTimes(1);
    failing.answers[0].reject(new Error("gone"));
    held.answers[0].resolve({ Shown: shown });
    // The parts of the earlier cases are answered or failed already: this one settles on its own.
    await all;
    expect(held.part.loaded?.Shown).toBe(shown);
    expect(failing.part.loaded).toBeUndefined();
  });
});
