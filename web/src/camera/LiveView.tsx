// The live view: one frame after another through the camera queue, zoom and pan on the full
// picture, the sharpness and brightness meter, and the trouble panel when the camera stops.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { ServerLayer } from "../server/client.ts";
import { CommandFailure, LABELS, messageOf } from "./camera_commands.ts";
import { stderrOrExit } from "../server/messages.ts";
import type { CameraQueue } from "./camera_queue.ts";
import { Button } from "../ui/index.ts";
import { runLiveLoop } from "./live_loop.ts";
import {
  brightnessText,
  clippedText,
  fixTitle,
  focusKey,
  framesPerSecond,
  orderedChecks,
  viewCaption,
  withoutErrorWord,
  type DoctorCheck,
  type GrabbedFrame,
} from "./camera_texts.ts";
import {
  cropOf,
  cropText,
  fitWindow,
  magnification,
  magnificationText,
  panBy,
  wholeWindow,
  windowHeight,
  zoomAbout,
  zoomCentred,
  ZOOM_IN,
  ZOOM_NOTCH,
  ZOOM_OUT,
  type PictureSize,
  type ViewWindow,
} from "./view_window.ts";

export interface StillPicture {
  png: string;
  caption: string;
}

interface LiveViewProps {
  server: ServerLayer;
  queue: CameraQueue;
  camera: string;
  // False while the place or the page is not shown: the loop ends.
  active: boolean;
  // The meter under the view (not in the capture place).
  measure: boolean;
  // A picture shown in the view while the loop is not running (a saved one).
  still?: StillPicture;
  // The window asked for as a crop ("x,y,w,h"), or undefined when the whole picture shows.
  onCrop?: (crop: string | undefined) => void;
  onStarted?: () => void;
}

interface Trouble {
  message: string;
  checks?: DoctorCheck[];
  checkFailure?: string;
  checking?: boolean;
}

const WAIT_CHECK_MS = 400;

function grabArgv(camera: string, measure: boolean, crop: string | undefined): string[] {
  return ["camera", "grab", camera, "--width", "900", ...(measure ? ["--measure"] : []), ...(crop ? ["--crop", crop] : [])];
}

// Where a frame of `frame`'s part of the picture stands in the window, in percent of the window.
function placement(part: { x: number; y: number; width: number; height: number }, view: ViewWindow, size: PictureSize) {
  const height = windowHeight(view, size);
  return {
    left: `${((part.x - view.x) / view.width) * 100}%`,
    top: `${((part.y - view.y) / height) * 100}%`,
    width: `${(part.width / view.width) * 100}%`,
    height: `${(part.height / height) * 100}%`,
  };
}

export function LiveView({ server, queue, camera, active, measure, still, onCrop, onStarted }: LiveViewProps) {
  const [running, setRunning] = useState(false);
  const [frame, setFrame] = useState<GrabbedFrame>();
  const [overview, setOverview] = useState<GrabbedFrame>();
  const [frames, setFrames] = useState(0);
  const [perSecond, setPerSecond] = useState<number>();
  const [best, setBest] = useState<number>();
  const [holder, setHolder] = useState<string | null>(null);
  const [trouble, setTrouble] = useState<Trouble>();
  const [view, setView] = useState<ViewWindow>(wholeWindow());
  const [size, setSize] = useState<PictureSize>();
  const viewRef = useRef(view);
  const sizeRef = useRef(size);
  viewRef.current = view;
  sizeRef.current = size;
  const bestRef = useRef<{ key: string; focus: number } | undefined>(undefined);
  const box = useRef<HTMLDivElement>(null);

  // Leaving the place or the page ends the loop, and so does a saved picture shown in the view.
  useEffect(() => {
    if (!active) setRunning(false);
  }, [active]);
  useEffect(() => {
    if (still) setRunning(false);
  }, [still]);

  const crop = size ? cropOf(view, size) : undefined;
  const cropWords = crop ? cropText(crop) : undefined;
  useEffect(() => onCrop?.(cropWords), [onCrop, cropWords]);

  useEffect(() => {
    if (!running || !active || camera === "") return;
    let stopped = false;
    const turns: number[] = [];
    let count = 0;
    const grab = () =>
      queue.run(LABELS.liveView, async () => {
        const window = sizeRef.current ? cropOf(viewRef.current, sizeRef.current) : undefined;
        const argv = grabArgv(camera, measure, window ? cropText(window) : undefined);
        const answer = await server.runVerb([...argv, "--json"]);
        if (answer.exit !== 0 || answer.stdout.trim() === "") throw new CommandFailure(stderrOrExit(answer));
        return JSON.parse(answer.stdout) as GrabbedFrame;
      });
    const onFrame = (grabbed: GrabbedFrame, turnMs: number) => {
      count += 1;
      turns.push(turnMs);
      if (turns.length > 5) turns.shift();
      const whole = { width: grabbed.source_width, height: grabbed.source_height };
      if (!sizeRef.current || sizeRef.current.width !== whole.width || sizeRef.current.height !== whole.height) {
        sizeRef.current = whole;
        setSize(whole);
      }
      if (!grabbed.crop) setOverview(grabbed);
      setFrame(grabbed);
      setFrames(count);
      setPerSecond(framesPerSecond(turns));
      const focus = grabbed.measure?.focus;
      if (typeof focus === "number") {
        const key = focusKey(grabbed.crop);
        const held = bestRef.current;
        bestRef.current = held && held.key === key ? { key, focus: Math.max(held.focus, focus) } : { key, focus };
        setBest(bestRef.current.focus);
      }
    };
    const onEnded = (error: unknown) => {
      setTrouble({ message: withoutErrorWord(messageOf(error)) });
      setRunning(false);
    };
    void runLiveLoop({ grab, onFrame, onEnded, stopped: () => stopped });
    return () => {
      stopped = true;
    };
  }, [running, active, camera, measure, queue, server]);

  // Until the first frame: who holds the queue, asked every 400 ms.
  useEffect(() => {
    if (!running || frames > 0) return;
    const look = () => setHolder(queue.current());
    look();
    const timer = setInterval(look, WAIT_CHECK_MS);
    return () => clearInterval(timer);
  }, [running, frames, queue]);

  // The wheel zooms about the pointer; the page must not scroll meanwhile.
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const wheel = (event: WheelEvent) => {
      const whole = sizeRef.current;
      if (!whole) return;
      event.preventDefault();
      const bounds = element.getBoundingClientRect();
      const current = fitWindow(viewRef.current, whole);
      const atX = current.x + ((event.clientX - bounds.left) / bounds.width) * current.width;
      const atY = current.y + ((event.clientY - bounds.top) / bounds.height) * windowHeight(current, whole);
      const notches = -event.deltaY / 100;
      setView(zoomAbout(current, whole, Math.pow(ZOOM_NOTCH, notches), atX, atY));
    };
    element.addEventListener("wheel", wheel, { passive: false });
    return () => element.removeEventListener("wheel", wheel);
  });

  const drag = useRef<{ x: number; y: number } | undefined>(undefined);
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!size) return;
    drag.current = { x: event.clientX, y: event.clientY };
    event.currentTarget.setPointerCapture(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const from = drag.current;
    if (!from || !size) return;
    const bounds = event.currentTarget.getBoundingClientRect();
    const current = fitWindow(view, size);
    const scale = current.width / bounds.width;
    drag.current = { x: event.clientX, y: event.clientY };
    setView(panBy(current, size, -(event.clientX - from.x) * scale, -(event.clientY - from.y) * scale));
  };
  const onPointerUp = () => {
    drag.current = undefined;
  };

  const start = () => {
    setTrouble(undefined);
    setFrames(0);
    setFrame(undefined);
    setPerSecond(undefined);
    setRunning(true);
    onStarted?.();
  };

  const check = () => {
    setTrouble((held) => held && { ...held, checking: true, checks: undefined, checkFailure: undefined });
    queue
      .run(LABELS.doctor, () => server.runVerb(["camera", "doctor", camera, "--json"]))
      .then((answer) => {
        let checks: DoctorCheck[] | undefined;
        try {
          checks = orderedChecks(JSON.parse(answer.stdout));
        } catch {
          checks = undefined;
        }
        const checkFailure = checks ? undefined : answer.stderr.trim() || "The connection check did not answer.";
        setTrouble((held) => held && { ...held, checking: false, checks, checkFailure });
      })
      .catch((error: unknown) => setTrouble((held) => held && { ...held, checking: false, checkFailure: messageOf(error) }));
  };

  const fitted = size ? fitWindow(view, size) : undefined;
  const times = size ? magnification(view, size) : 1;
  const showStill = still !== undefined;
  const pixelated = times > 3 ? "live-pixelated" : undefined;
  const waiting =
    running && frames === 0
      ? holder && holder !== LABELS.liveView
        ? `Waiting for ${holder} to finish: the camera takes one request at a time.`
        : `Connecting to ${camera}…`
      : undefined;
  const clipped = frame?.measure ? clippedText(frame.measure) : "";
  const focus = frame?.measure?.focus;

  return (
    <section className="live-view" aria-label="Live view">
      <div className="live-tools">
        {running ? (
          <Button title="Stop watching, and release the camera." onClick={() => setRunning(false)}>
            Stop live view
          </Button>
        ) : (
          <Button title="Watch the camera, to aim and focus it." disabled={camera === ""} onClick={start}>
            Start live view
          </Button>
        )}
        <Button disabled={!size} onClick={() => size && setView(zoomCentred(view, size, ZOOM_IN))}>
          Zoom in
        </Button>
        <Button disabled={!size} onClick={() => size && setView(zoomCentred(view, size, ZOOM_OUT))}>
          Zoom out
        </Button>
        <Button disabled={!size} onClick={() => setView(wholeWindow())}>
          Show the whole picture
        </Button>
        <span className="live-times" aria-label="Magnification">
          {magnificationText(times)}
        </span>
      </div>
      <div
        ref={box}
        className={`live-box ${pixelated ?? ""}`}
        style={
          showStill || !size
            ? undefined
            : { aspectRatio: `${size.width} / ${size.height}`, width: `min(100%, ${(55 * size.width) / size.height}vh)` }
        }
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onDoubleClick={() => setView(wholeWindow())}
      >
        {showStill ? (
          <img className="live-still" src={still.png} alt="The saved picture" />
        ) : (
          <>
            {size && fitted && overview && crop ? (
              <img
                className="live-overview"
                src={overview.png}
                alt=""
                draggable={false}
                style={placement({ x: 0, y: 0, ...size }, fitted, size)}
              />
            ) : null}
            {size && fitted && frame ? (
              <img
                className="live-frame"
                src={frame.png}
                alt="The camera's live view"
                draggable={false}
                style={placement(frame.crop ?? { x: 0, y: 0, ...size }, fitted, size)}
              />
            ) : null}
            {waiting ? <p className="live-waiting">{waiting}</p> : null}
            {!running && !frame && !trouble ? <p className="live-waiting">Not watching.</p> : null}
          </>
        )}
      </div>
      {trouble ? (
        <div className="live-trouble" role="alert">
          <p>
            <strong>The camera did not start.</strong> {trouble.message}
          </p>
          <Button disabled={trouble.checking} onClick={check}>
            Check the connection
          </Button>
          {trouble.checkFailure ? <p>{trouble.checkFailure}</p> : null}
          {trouble.checks ? (
            <ul className="live-checks">
              {trouble.checks.map((each) => (
                <li key={each.check} className={each.state === "ok" ? "check-ok" : "check-bad"}>
                  <span className="check-name">{each.check}</span> <span className="check-state">{each.state}</span>{" "}
                  <span>{each.said ?? ""}</span>
                  {each.state !== "ok" && each.fix ? (
                    <code className="check-fix" title={fixTitle(each)}>
                      {each.fix}
                    </code>
                  ) : null}
                </li>
              ))}
            </ul>
          ) : null}
        </div>
      ) : null}
      {measure && frame?.measure ? (
        <div className="live-meter" aria-label="Meter">
          {typeof focus === "number" ? (
            <span>
              Sharpness {focus.toFixed(1)}{" "}
              <meter min={0} max={best && best > 0 ? best : 1} value={focus} /> best {(best ?? focus).toFixed(1)}
            </span>
          ) : null}
          {typeof frame.measure.mean === "number" ? <span>Brightness {brightnessText(frame.measure.mean)}</span> : null}
          {clipped ? <span>{clipped}</span> : null}
        </div>
      ) : null}
      <p className="live-caption">
        {showStill ? still.caption : frame ? viewCaption(frame.registered_as || camera || frame.ip || "", frame, frames, perSecond) : ""}
      </p>
    </section>
  );
}
