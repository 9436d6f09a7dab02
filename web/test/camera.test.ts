import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  canKeep,
  countsNote,
  disagrees,
  inspectionSays,
  keepArgv,
  settingsView,
  type CameraFeature,
  type CameraInfo,
  type CameraNode,
  type SettingRow,
} from "../src/camera/camera_settings.ts";
import { adapterAddressLine, clippedText, folderHolds, orderedChecks, proposedName, savedCaption } from "../src/camera/camera_texts.ts";
import { CameraQueue } from "../src/camera/camera_queue.ts";
import { runLiveLoop } from "../src/camera/live_loop.ts";
import { cropOf, fitWindow, magnificationText, zoomAbout } from "../src/camera/view_window.ts";

describe("the live view's window", () => {
  const size = { width: 1000, height: 500 };

  test("a zoomed window asks for its crop rounded outward and kept inside the picture", () => {
    const cases: Array<[string, { x: number; y: number; width: number }, ReturnType<typeof cropOf>]> = [
      ["300.4 wide from x = 10.6", { x: 10.6, y: 20.2, width: 300.4 }, { x: 10, y: 20, width: 301, height: 151 }],
      ["against the right and bottom edges", { x: 900.5, y: 470.5, width: 99.5 }, { x: 900, y: 450, width: 100, height: 50 }],
      ["the whole picture", { x: 0, y: 0, width: 1000 }, undefined],
    ];
    for (const [name, view, crop] of cases) assert.deepEqual(cropOf(view, size), crop, name);
  });

  test("the window is at least 48 pixels wide, at most the picture, and inside it", () => {
    assert.deepEqual(fitWindow({ x: -5, y: 600, width: 10 }, size), { x: 0, y: 476, width: 48 });
    assert.deepEqual(fitWindow({ x: 20, y: 20, width: 5000 }, size), { x: 0, y: 0, width: 1000 });
    assert.deepEqual(fitWindow({ x: 3, y: 3, width: 10 }, { width: 30, height: 30 }), { x: 0, y: 0, width: 30 });
  });

  test("zooming about a point keeps that point where it was", () => {
    const zoomed = zoomAbout({ x: 0, y: 0, width: 1000 }, size, 2, 250, 100);
    assert.deepEqual(zoomed, { x: 125, y: 50, width: 500 });
  });

  test("magnification text", () => {
    assert.deepEqual([1, 2.25, 9.96, 10, 12.5].map(magnificationText), ["×1.0", "×2.3", "×10.0", "×10", "×13"]);
  });
});

describe("the meter and captions", () => {
  test("clipped shares: rounded from 1%, one decimal from 0.1%, else <0.1%", () => {
    const cases: Array<[{ bright?: number; dark?: number }, string]> = [
      [{ bright: 0, dark: 0 }, ""],
      [{ bright: 0.034, dark: 0 }, "3% white"],
      [{ bright: 0.0042, dark: 0.0001 }, "0.4% white, <0.1% black"],
      [{ bright: 0, dark: 0.01 }, "1% black"],
    ];
    for (const [measure, text] of cases) assert.equal(clippedText(measure), text);
  });

  test("a saved picture says how it was taken", () => {
    assert.equal(savedCaption({ absolute: "/p/a.png", how: "software_trigger" }), "taken with a software trigger. Saved as /p/a.png.");
    assert.equal(
      savedCaption({ absolute: "/p/a.png", how: "next_frame", note: "no trigger mode" }),
      "the next frame, with no trigger sent: no trigger mode. Saved as /p/a.png.",
    );
    assert.equal(savedCaption({ absolute: "/p/a.png", how: "next_frame" }), "the next frame of a free-running camera. Saved as /p/a.png.");
  });

  test("names, the adapter line, folders and checks", () => {
    assert.equal(proposedName("Mako G-507B (PoE)"), "mako_g_507b_poe_");
    assert.equal(
      adapterAddressLine({ ip: "169.254.3.7", interface: "Ethernet 2" }),
      "New-NetIPAddress -InterfaceAlias 'Ethernet 2' -IPAddress 169.254.10.1 -PrefixLength 16",
    );
    assert.equal(folderHolds("no pictures yet\t/d"), "empty");
    assert.equal(folderHolds("3 picture(s), none labelled\t/d\nx.png"), "3 picture(s), none labelled");
    const checks = orderedChecks({ checks: [{ check: "a", state: "ok" }, { check: "b", state: "fail" }, { check: "c", state: "ok" }] });
    assert.deepEqual(checks?.map((each) => each.check), ["b", "a", "c"]);
  });
});

const feature = (name: string, more: Partial<CameraFeature> = {}): CameraFeature => ({
  feature: name,
  type: "float",
  access: "RW",
  visibility: "beginner",
  state: "read",
  category: "C",
  selectors: [],
  selects: [],
  ...more,
});

const rowOf = (f: CameraFeature): SettingRow => ({ feature: f, shown: f, writeName: f.feature, nested: false, choosesOnly: false });

describe("the settings table", () => {
  test("an automatic the node sets by hand disagrees only when the camera is not Off", () => {
    const node: CameraNode = { id: "cam", params: { exposure_us: 5000 } };
    const auto = (value: string) => rowOf(feature("ExposureAuto", { type: "enumeration", value, param: "features" }));
    for (const [value, differs] of [["Off", false], ["Continuous", true]] as const) {
      const row = auto(value);
      const says = inspectionSays(row, node);
      assert.equal(says, "Off (exposure_us)");
      assert.equal(disagrees(says, row.shown.value, row.shown.state), differs, value);
      assert.equal(canKeep(row, node), differs, value);
    }
  });

  test("numbers disagree past a millionth, texts when they differ; the inspection says not set", () => {
    assert.equal(disagrees("5000", 5000.0000001, "read"), false);
    assert.equal(disagrees("5000", 5000.01, "read"), true);
    assert.equal(disagrees("Mono8", "Mono8", "read"), false);
    assert.equal(disagrees("Mono8", "Mono12", "read"), true);
    const exposure = rowOf(feature("ExposureTimeAbs", { value: 10000, param: "exposure_us" }));
    assert.equal(inspectionSays(exposure, { id: "cam", params: {} }), "not set");
    assert.equal(inspectionSays(exposure, { id: "cam", params: { exposure_us: 10000 } }), "10000");
    assert.equal(canKeep(exposure, { id: "cam", params: { exposure_us: 10000 } }), false);
  });

  test("keep it writes the features path with a string as JSON, a parameter as written", () => {
    const node: CameraNode = { id: "cam", params: {} };
    const mode = { ...rowOf(feature("TriggerMode", { type: "enumeration", value: "On", param: "features" })), writeName: "TriggerMode[TriggerSelector=FrameStart]" };
    assert.deepEqual(keepArgv("/i/p.toml", node, mode), ["set", "/i/p.toml", "cam", "features.TriggerMode[TriggerSelector=FrameStart]", '"On"']);
    const exposure = rowOf(feature("ExposureTime", { value: 2500, param: "exposure_us" }));
    assert.deepEqual(keepArgv("/i/p.toml", node, exposure), ["set", "/i/p.toml", "cam", "exposure_us", "2500"]);
  });

  test("levels count what they hide; a selected instance follows its selector with its write name", () => {
    const info: CameraInfo = {
      categories: [
        { name: "C", display: "Analog", visibility: "beginner", features: ["GainSelector", "Gain", "Black", "Guru", "Hidden", "Absent"] },
      ],
      feature: [
        feature("Gain", {
          selectors: ["GainSelector"],
          per: [
            { entry: "All", state: "read", value: 1 },
            { entry: "Red", state: "read", value: 2 },
          ],
        }),
        feature("GainSelector", { type: "enumeration", value: "All", selects: ["Gain"], entries: [{ name: "All" }, { name: "Red" }] }),
        feature("Black", { visibility: "expert" }),
        feature("Guru", { visibility: "guru" }),
        feature("Hidden", { visibility: "invisible" }),
        feature("Absent", { access: "NI" }),
      ],
    };
    const beginner = settingsView(info, "beginner", "");
    assert.deepEqual(beginner.groups[0]!.rows.map((row) => [row.feature.feature, row.writeName, row.nested]), [
      ["GainSelector", "GainSelector", false],
      ["Gain", "Gain[GainSelector=All]", true],
    ]);
    assert.equal(beginner.groups[0]!.rows[0]!.choosesOnly, true);
    assert.equal(countsNote(beginner), "2 more at a higher level. 1 this camera does not have.");
    const red = settingsView(info, "beginner", "", { GainSelector: "Red" }).groups[0]!.rows[1]!;
    assert.deepEqual([red.writeName, red.shown.value], ["Gain[GainSelector=Red]", 2]);
    assert.equal(countsNote(settingsView(info, "guru", "")), "1 this camera does not have.");
    assert.deepEqual(settingsView(info, "guru", "BLA").groups[0]!.rows.map((row) => row.feature.feature), ["Black"]);
    assert.equal(settingsView(info, "guru", "analog").groups[0]!.rows.length, 4);
  });
});

describe("the live view's loop", () => {
  // Runs the loop over scripted grab outcomes ("ok" or "fail"); it is stopped once they run out.
  async function outcomes(script: string[]) {
    let grabs = 0;
    let stop = false;
    let ended: unknown;
    let frames = 0;
    await runLiveLoop({
      grab: async () => {
        if (grabs === script.length) {
          stop = true;
          throw new Error("stopped");
        }
        if (script[grabs++] === "fail") throw new Error(`failure ${grabs}`);
        return grabs;
      },
      onFrame: () => (frames += 1),
      onEnded: (error) => (ended = (error as Error).message),
      stopped: () => stop,
    });
    return { grabs, frames, ended };
  }

  test("one failure between good frames is tried again; two in a row, or one before any frame, end it", async () => {
    const cases: Array<[string[], { grabs: number; frames: number; ended: unknown }]> = [
      [["ok", "fail", "ok", "ok"], { grabs: 4, frames: 3, ended: undefined }],
      [["ok", "fail", "fail", "ok"], { grabs: 3, frames: 1, ended: "failure 3" }],
      [["fail", "ok"], { grabs: 1, frames: 0, ended: "failure 1" }],
      [["ok", "fail", "ok", "fail", "fail"], { grabs: 5, frames: 2, ended: "failure 5" }],
    ];
    for (const [script, expected] of cases) assert.deepEqual(await outcomes(script), expected, script.join(" "));
  });

  test("a grab waits behind a settings read, whose label holds the queue meanwhile", async () => {
    const queue = new CameraQueue();
    let release!: () => void;
    const read = queue.run("reading its settings", () => new Promise<void>((resolve) => (release = resolve)));
    const grab = queue.run("the live view", async () => queue.current());
    await new Promise((resolve) => setTimeout(resolve, 10));
    assert.equal(queue.current(), "reading its settings");
    assert.deepEqual(queue.pending(), ["the live view"]);
    release();
    await read;
    assert.equal(await grab, "the live view");
    assert.equal(queue.current(), null);
  });
});
