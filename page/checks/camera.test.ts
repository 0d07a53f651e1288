import { describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../store/readiness";
import { fakeHostEachTest } from "../testing/fake-ipc";
import {
  analysisSize,
  CameraCheck,
  cameraFacts,
  cameraVerdict,
  frameClass,
  FIRST_FRAME_MS,
  measurePixels,
  openErrorVerdict,
  regionMeans,
  startCameraRunner,
  verdictClass,
  type CameraPicture,
  type FrameMeasurement,
} from "./camera";

/** n pixels of one grey level, or of levels cycling through `greys`. */
function pixels(greys: number[], n = 64 * 36): Uint8ClampedArray {
  const out = new Uint8ClampedArray(n * 4);
  for (let i = 0; i < n; i++) {
    const g = greys[i % greys.length];
    out.set([g, g, g, i % 2 ? 0 : 255], i * 4); // alpha varies to show it is ignored
  }
  return out;
}

/** A w × h picture of grey `border` with its middle third (both ways) in grey `centre`. */
function framed(border: number, centre: number, w = 64, h = 36): Uint8ClampedArray {
  const out = new Uint8ClampedArray(w * h * 4);
  const [x0, x1, y0, y1] = [Math.floor(w / 3), w - Math.floor(w / 3), Math.floor(h / 3), h - Math.floor(h / 3)];
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const g = x >= x0 && x < x1 && y >= y0 && y < y1 ? centre : border;
      out.set([g, g, g, 255], (y * w + x) * 4);
    }
  return out;
}

describe("backlight", () => {
  it.each([
    ["a bright border round a dark face", 200, 60, "backlit"],
    ["an evenly bright picture", 200, 200, "ok"],
    ["a dim border (139) round a dark face", 139, 20, "ok"],
    ["a border of exactly 140", 140, 20, "backlit"],
    ["a face at exactly 0.55 of the border", 200, 110, "ok"],
    ["a face just under 0.55 of the border", 200, 109, "backlit"],
    ["a bright face on a dark surround", 40, 220, "ok"],
  ])("%s → %s", (_name, border, centre, cls) => {
    expect(frameClass(measurePixels(framed(border, centre), 64))).toBe(cls);
  });

  it("splits the picture into its middle third and the rest", () => {
    // 3 × 3: the one middle pixel is the centre, the eight around it the border.
    expect(regionMeans(framed(90, 30, 3, 3), 3)).toEqual({ centre: 30, border: 90 });
    // 64 × 36: columns 21–42 and rows 12–23 are the centre.
    const frame = framed(0, 0);
    frame.set([255, 255, 255, 255], (12 * 64 + 21) * 4);
    frame.set([255, 255, 255, 255], (11 * 64 + 21) * 4);
    expect(regionMeans(frame, 64)).toEqual({ centre: 255 / (22 * 12), border: 255 / (64 * 36 - 22 * 12) });
    // Too small for a centre with a border round it, and without a width no regions at all.
    expect(regionMeans(framed(90, 30, 2, 2), 2)).toBeNull();
    expect(measurePixels(framed(200, 60))).not.toHaveProperty("centre");
  });

  it("a dark room or a covered lens is named before the backlight", () => {
    expect(frameClass({ brightness: 0.04, variance: 10, centre: 0, border: 150 })).toBe("covered");
    expect(frameClass({ brightness: 0.1, variance: 900, centre: 0, border: 150 })).toBe("dark");
  });
});

describe("frame analysis", () => {
  it("measures mean luma and population variance", () => {
    expect(measurePixels(pixels([0]))).toEqual({ brightness: 0, variance: 0 });
    const grey = measurePixels(pixels([20]))!;
    expect(grey.brightness).toBeCloseTo(20 / 255, 10);
    expect(grey.variance).toBeCloseTo(0, 8);
    const textured = measurePixels(pixels([0, 20]))!;
    expect(textured.brightness).toBeCloseTo(10 / 255, 10);
    expect(textured.variance).toBeCloseTo(100, 8);
    // Luma weights: pure red, green and blue.
    expect(measurePixels([255, 0, 0, 0])!.brightness).toBeCloseTo(0.299, 10);
    expect(measurePixels([0, 255, 0, 0])!.brightness).toBeCloseTo(0.587, 10);
    expect(measurePixels([0, 0, 255, 0])!.brightness).toBeCloseTo(0.114, 10);
    expect(measurePixels([])).toBeNull();
  });

  it.each([
    [{ brightness: 0, variance: 0 }, "covered"],
    [{ brightness: 20 / 255, variance: 0 }, "dark"],
    [{ brightness: 0.04, variance: 100 }, "dark"],
    [{ brightness: 0.04, variance: 39.9 }, "covered"],
    [{ brightness: 0.05, variance: 0 }, "dark"],
    [{ brightness: 0.129, variance: 500 }, "dark"],
    [{ brightness: 0.13, variance: 0 }, "ok"],
    [null, "ok"],
  ] as [FrameMeasurement | null, string][])("%j → %s", (m, cls) => {
    expect(frameClass(m)).toBe(cls);
  });

  it.each([
    ["ok", true, null, "inuse"],
    ["ok", false, null, "ok"],
    ["dark", true, null, "dark"],
    ["covered", true, null, "covered"],
    ["ok", false, 8, "slow"],
    ["ok", true, 14, "slow"],
    ["ok", true, 15, "inuse"],
    ["ok", false, 30, "ok"],
    ["backlit", true, 8, "backlit"],
    ["dark", false, 8, "dark"],
    ["covered", false, 8, "covered"],
  ] as const)("%s with in-use %s at %s fps → %s", (frame, inUse, fps, cls) => {
    expect(verdictClass(frame, inUse, fps)).toBe(cls);
  });

  it("names the measured rate in the slow camera's sentence", () => {
    expect(cameraVerdict("slow", 8)).toEqual({
      state: "warn",
      detail: "Your camera is slow (8 fps). More light usually helps.",
    });
    expect(cameraVerdict("backlit", null)).toEqual({
      state: "warn",
      detail: "The light behind you hides your face. Face the light if you can.",
    });
  });

  it.each([
    [1280, 720, 36],
    [640, 480, 48],
    [64, 1, 1],
    [4000, 10, 1],
  ])("%dx%d scales to 64 × %d", (w, h, out) => {
    expect(analysisSize(w, h)).toEqual({ width: 64, height: out });
  });

  it.each([
    ["NotReadableError", "warn", "Another app's hogging the camera right now.", true],
    ["NotFoundError", "fail", "No camera in sight.", false],
    ["OverconstrainedError", "fail", "Couldn't wake the camera.", true],
    ["", "fail", "Couldn't wake the camera.", true],
  ] as const)("open error %s → %s", (name, state, detail, hasRetry) => {
    const v = openErrorVerdict(name);
    expect(v).toEqual({ state, detail, ...(hasRetry ? { fix: { label: "Retry", action: "retry" } } : {}) });
  });
});

class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}
function fakeStream() {
  const track = new FakeTrack();
  return { track, stream: { getTracks: () => [track] } as unknown as MediaStream };
}

describe("cameraFacts", () => {
  const cameras = [
    { id: "4f1c9e0b7d2a", label: "Integrated Webcam", kind: "camera" as const },
    { id: "8a3d5b6c1e9f", label: "USB Camera", kind: "camera" as const },
  ];
  it.each([
    ["the camera in use, by name", "8a3d5b6c1e9f", 24, { label: "USB Camera", width: 640, height: 480, fps: 24 }],
    ["no name for a device not in the list", "gone", null, { width: 640, height: 480 }],
    ["no name without a device id", undefined, null, { width: 640, height: 480 }],
  ] as const)("%s", (_name, deviceId, fps, facts) => {
    const picture = { ...(deviceId ? { deviceId } : {}), width: 640, height: 480, fps };
    expect(cameraFacts(picture, cameras)).toEqual(facts);
  });

  it("keeps nothing once the camera stops", () => {
    expect(cameraFacts(null, cameras)).toBeUndefined();
  });
});

describe("camera runner", () => {
  fakeHostEachTest();

  interface Opts {
    inUse?: boolean[];
    frames?: (FrameMeasurement | null)[];
    fail?: string;
    /** Per poll of the preview: whether a picture has arrived yet. */
    pictures?: boolean[];
    nameError?: (err: unknown) => Promise<string>;
    /** The rate the camera really sends, in frames a second (changeable through `rate.fps`). */
    fps?: number;
  }
  function setup(opts: Opts = {}) {
    const store = createReadinessStore();
    const inUse = [...(opts.inUse ?? [false])];
    const frames = [...(opts.frames ?? [null])];
    const streams: FakeTrack[] = [];
    const order: string[] = [];
    const pictures: (CameraPicture | null)[] = [];
    // Frames arrive at `rate.fps` on the faked clock; counting starts when the check asks.
    const rate = { fps: opts.fps ?? 0 };
    const countFrames = () => {
      let frames = 0;
      let at = Date.now();
      return {
        count: () => {
          frames += ((Date.now() - at) * rate.fps) / 1000;
          at = Date.now();
          return Math.floor(frames);
        },
        stop: () => {},
      };
    };
    const getUserMedia = vi.fn(async (_c: MediaStreamConstraints) => {
      order.push("open");
      if (opts.fail) throw new DOMException("x", opts.fail);
      const s = fakeStream();
      streams.push(s.track);
      return s.stream;
    });
    const check = new CameraCheck({
      write: (r) => store.getState().setResult(r),
      cameraInUse: async () => (order.push("in-use"), inUse.length > 1 ? inUse.shift()! : inUse[0]),
      getUserMedia,
      measure: () => (frames.length > 1 ? frames.shift()! : frames[0]),
      ...(opts.pictures
        ? { hasFrame: () => (opts.pictures!.length > 1 ? opts.pictures!.shift()! : opts.pictures![0]) }
        : {}),
      ...(opts.nameError ? { nameError: opts.nameError } : {}),
      ...(opts.fps !== undefined ? { countFrames, now: () => Date.now() } : {}),
      picture: (p) => pictures.push(p),
    });
    check.attachVideo({
      play: () => Promise.resolve(),
      srcObject: null,
      videoWidth: 1280,
      videoHeight: 720,
    } as unknown as HTMLVideoElement);
    const writes: string[] = [];
    store.subscribe((s, prev) => {
      if (s.results.camera !== prev.results.camera) writes.push(`${s.results.camera.state}:${s.results.camera.detail}`);
    });
    const stop = startCameraRunner(store, check);
    return { store, check, streams, order, getUserMedia, writes, stop, pictures, rate };
  }

  const dark = { brightness: 0.08, variance: 0 };
  const black = { brightness: 0, variance: 0 };
  const good = { brightness: 0.4, variance: 900 };

  it("waits for the permission, settles 600 ms, asks camera_in_use before opening, then judges", async () => {
    const t = setup({ frames: [good] });
    expect(t.writes).toEqual(["checking:Checking…"]);
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(599);
    expect(t.order).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.order).toEqual(["in-use", "open"]);
    expect(t.getUserMedia).toHaveBeenCalledWith({ video: true });
    expect(t.store.getState().results.camera.state).toBe("pass");
    expect(t.check.view).toEqual({ live: true, covered: false });
    t.stop();
    expect(t.streams[0].stopped).toBe(true);
  });

  it("writes only when the class changes, and follows the picture", async () => {
    const t = setup({ frames: [null, black, black, black, good] });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600 + 700 * 4);
    expect(t.writes.slice(1)).toEqual([
      "checking:Checking…",
      "pass:You're in frame and looking good.",
      "warn:Can't see a thing. Is the lens covered?",
      "pass:You're in frame and looking good.",
    ]);
    t.stop();
  });

  it("marks the preview covered while the lens is covered", async () => {
    const t = setup({ frames: [black] });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.check.view).toEqual({ live: true, covered: true });
    t.stop();
  });

  it("reports a shared camera, and a pass once it is free on the next run; dark outranks it", async () => {
    const t = setup({ inUse: [true, false], frames: [good] });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.store.getState().results.camera.detail).toMatch(/^You look good. Another app's/);
    t.store.getState().recheck("camera");
    await vi.advanceTimersByTimeAsync(600);
    expect(t.store.getState().results.camera.state).toBe("pass");
    expect(t.streams[0].stopped).toBe(true);
    t.stop();

    const d = setup({ inUse: [true], frames: [dark] });
    d.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600);
    expect(d.store.getState().results.camera.detail).toBe("A bit dim in here. Face a window if you can.");
    d.stop();
  });

  it("after two seconds of counting warns about a slow camera, without a new write for each drift", async () => {
    const t = setup({ frames: [good], fps: 8 });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600 + 700 * 2);
    expect(t.store.getState().results.camera.state).toBe("pass");
    await vi.advanceTimersByTimeAsync(700);
    expect(t.store.getState().results.camera.detail).toBe("Your camera is slow (8 fps). More light usually helps.");
    t.rate.fps = 10;
    await vi.advanceTimersByTimeAsync(700 * 4);
    t.rate.fps = 25;
    await vi.advanceTimersByTimeAsync(700 * 4);
    expect(t.writes.slice(2)).toEqual([
      "pass:You're in frame and looking good.",
      "warn:Your camera is slow (8 fps). More light usually helps.",
      "pass:You're in frame and looking good.",
    ]);
    t.stop();
  });

  it("a picture problem outranks a slow camera, and a slow camera the shared-camera warning", async () => {
    const t = setup({ frames: [dark], fps: 5, inUse: [true] });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600 + 700 * 5);
    expect(t.store.getState().results.camera.detail).toBe("A bit dim in here. Face a window if you can.");
    t.stop();
    const u = setup({ frames: [good], fps: 5, inUse: [true] });
    u.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600 + 700 * 5);
    expect(u.store.getState().results.camera.detail).toBe("Your camera is slow (5 fps). More light usually helps.");
    u.stop();
  });

  it("tells the picture's size at once, its rate once counted, and nothing once stopped", async () => {
    const t = setup({ frames: [good], fps: 30 });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600 + 700 * 5);
    expect(t.pictures).toEqual([
      { width: 1280, height: 720, fps: null },
      { width: 1280, height: 720, fps: 30 },
    ]);
    t.store.getState().setPaused(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.pictures.at(-1)).toBeNull();
    t.stop();
  });

  it("opens the chosen camera by exact id and maps open errors", async () => {
    const t = setup({ fail: "NotFoundError" });
    t.store.getState().setDevices({ cameras: [{ id: "cam-2", label: "C", kind: "camera" }], mics: [], speakers: [] });
    t.store.getState().setPerms({ cam: "unknown" });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.getUserMedia).toHaveBeenLastCalledWith({ video: { deviceId: { exact: "cam-2" } } });
    expect(t.store.getState().results.camera).toMatchObject({ state: "fail", detail: "No camera in sight." });
    expect(t.check.view.live).toBe(false);
    t.stop();
  });

  it("pauses: stops the stream and writes nothing; denied: needs-permission", async () => {
    const t = setup({ frames: [good] });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600);
    const before = t.writes.length;
    t.store.getState().setPaused(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.streams[0].stopped).toBe(true);
    expect(t.check.view.live).toBe(false);
    expect(t.writes.length).toBe(before);
    t.store.getState().setPaused(false);
    t.store.getState().setPerms({ cam: "denied" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.store.getState().results.camera).toEqual({
      id: "camera",
      title: "Camera",
      state: "needs-permission",
      detail: "Camera's blocked. Flip it on to see yourself.",
      fix: { label: "Open Settings", action: "open-settings:camera" },
    });
    expect(t.getUserMedia).toHaveBeenCalledTimes(1);
    t.stop();
  });

  it("a run superseded while opening stops the late stream and writes nothing", async () => {
    const t = setup({ frames: [black] });
    let release!: () => void;
    t.getUserMedia.mockImplementationOnce(async () => {
      await new Promise<void>((r) => (release = r));
      const s = fakeStream();
      t.streams.push(s.track);
      return s.stream;
    });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600);
    t.store.getState().setPaused(true);
    await vi.advanceTimersByTimeAsync(0);
    release();
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.streams[0].stopped).toBe(true);
    expect(t.store.getState().results.camera.state).toBe("checking");
    t.stop();
  });

  it("keeps warming up until the first picture, then judges it", async () => {
    const t = setup({ frames: [good], pictures: [false, false, false, true] });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600 + 200);
    expect(t.check.view.live).toBe(false);
    expect(t.store.getState().results.camera.state).toBe("checking");
    await vi.advanceTimersByTimeAsync(100);
    expect(t.check.view).toEqual({ live: true, covered: false });
    expect(t.store.getState().results.camera.state).toBe("pass");
    t.stop();
  });

  it("a camera that opens but never sends a picture is not good: it could not be woken", async () => {
    const t = setup({ frames: [null], pictures: [false] });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600 + FIRST_FRAME_MS - 100);
    expect(t.store.getState().results.camera.state).toBe("checking");
    await vi.advanceTimersByTimeAsync(100);
    expect(t.store.getState().results.camera).toMatchObject({
      state: "fail",
      detail: "Couldn't wake the camera.",
      fix: { label: "Retry", action: "retry" },
    });
    expect(t.streams[0].stopped).toBe(true);
    expect(t.check.view.live).toBe(false);
    expect(t.writes.some((w) => w.startsWith("pass"))).toBe(false);
    t.stop();
  });

  it("an engine's other error for a missing camera reads as no camera", async () => {
    const t = setup({ fail: "OverconstrainedError", nameError: async () => "NotFoundError" });
    t.store.getState().setPerms({ cam: "granted" });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.store.getState().results.camera).toMatchObject({ state: "fail", detail: "No camera in sight." });
    t.stop();
  });
});
