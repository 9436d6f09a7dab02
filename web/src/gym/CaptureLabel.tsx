// One shown capture and its label: a class of a classify or anomaly project chosen with a button,
// the boxes of a detect project dragged over the picture, the painted shapes of a segment project
// clicked corner by corner; or a drag that sets the project's region.
import { useEffect, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import {
  drawnEntries,
  drawnLabelCommand,
  isDrawnTask,
  objectEntry,
  paintEntry,
  roundedPoint,
  type Box,
  type DrawnAnswer,
  type DrawnEntry,
  type DrawnTask,
  type Point,
} from "./drawing.ts";
import { labelArgv, type ClassifyAnswer, type GymHealth, type ShownCapture } from "./gym_forms.ts";
import { messageOf, verb } from "./gym_verbs.ts";
import { PictureOverlay } from "./PictureOverlay.tsx";

interface Props {
  server: ServerLayer;
  gym: string;
  health: GymHealth;
  shown: ShownCapture;
  // The box a drag chose for the project's region.
  onRegion: (box: Box) => void;
  onLabelled: () => void;
}

type DragDoes = "label" | "region";

export function CaptureLabel({ server, gym, health, shown, onRegion, onLabelled }: Props) {
  const task = health.task;
  const drawn: DrawnTask | undefined = isDrawnTask(task) ? task : undefined;
  const classes = health.classes.map((each) => each.name);
  const [dragDoes, setDragDoes] = useState<DragDoes>(drawn ? "label" : "region");
  const [entries, setEntries] = useState<DrawnEntry[]>([]);
  const [done, setDone] = useState(true);
  const [className, setClassName] = useState(classes[0] ?? "");
  const [pending, setPending] = useState<Point[]>([]);
  const [regionBox, setRegionBox] = useState<Box>();
  const [message, setMessage] = useState("");

  // The label as the project keeps it, whenever another capture or a new label is shown; the
  // same label read again keeps what is being drawn.
  const kept = JSON.stringify([shown.capture, shown.state, shown.label ?? null]);
  useEffect(() => {
    const [, state, label] = JSON.parse(kept) as [string, string, unknown];
    setEntries(drawn ? drawnEntries(drawn, label) : []);
    setDone(state !== "started");
    setPending([]);
  }, [drawn, kept]);

  const write = (argv: string[], stdin?: string) =>
    verb(server, argv, stdin === undefined ? undefined : { stdin }).then(
      () => {
        setMessage("");
        onLabelled();
      },
      (error: unknown) => setMessage(messageOf(error)),
    );
  const classify = (answer: ClassifyAnswer) => void write(labelArgv(gym, shown.capture, answer));
  const writeDrawn = (answer: DrawnAnswer) => {
    if (!drawn) return;
    const command = drawnLabelCommand(gym, shown.capture, drawn, answer);
    void write(command.argv, command.stdin);
  };

  const labelling = drawn !== undefined && dragDoes === "label";
  const onBox = (box: Box) => {
    if (!labelling) {
      setRegionBox(box);
      onRegion(box);
    } else if (drawn === "detect") {
      setEntries((now) => [...now, objectEntry(className, box)]);
    }
  };
  const onPoint = labelling && drawn === "segment" ? (point: Point) => setPending((now) => [...now, roundedPoint(point)]) : undefined;
  const closeShape = () => {
    setEntries((now) => [...now, paintEntry(className, pending)]);
    setPending([]);
  };

  return (
    <div className="gym-capture-label">
      {drawn ? (
        <fieldset className="gym-drag-does">
          <legend>Dragging on the picture</legend>
          <label>
            <input type="radio" checked={dragDoes === "label"} onChange={() => setDragDoes("label")} />
            {drawn === "detect" ? " draws a box" : " paints a shape (click its corners)"}
          </label>
          <label>
            <input type="radio" checked={dragDoes === "region"} onChange={() => setDragDoes("region")} /> sets the region
          </label>
        </fieldset>
      ) : (
        <p className="gym-hint">Drag a box on the picture to set the region the network looks at.</p>
      )}
      {shown.view ? (
        <PictureOverlay
          view={shown.view}
          alt={`Capture ${shown.capture}`}
          region={shown.region}
          entries={entries}
          pending={pending}
          chosen={labelling ? undefined : regionBox}
          onBox={labelling && drawn === "segment" ? undefined : onBox}
          onPoint={onPoint}
        />
      ) : null}
      {message ? <p role="alert">{message}</p> : null}
      {drawn ? (
        <div className="gym-label" aria-label="Label">
          <label>
            Class{" "}
            <select aria-label="Class to draw" value={className} onChange={(e) => setClassName(e.target.value)}>
              {classes.map((each) => (
                <option key={each}>{each}</option>
              ))}
            </select>
          </label>
          {drawn === "segment" ? (
            <>
              <button type="button" disabled={pending.length < 3} onClick={closeShape}>
                Close the shape
              </button>
              <button type="button" disabled={pending.length === 0} onClick={() => setPending([])}>
                Drop the shape
              </button>
            </>
          ) : null}
          <ul aria-label="Drawn">
            {entries.map((entry, index) => (
              <li key={index}>
                {entry.class} ({String(entry.kind ?? "shapes")}){" "}
                <button type="button" onClick={() => setEntries((now) => now.filter((_, at) => at !== index))}>
                  Remove
                </button>
              </li>
            ))}
          </ul>
          <label>
            <input type="checkbox" checked={done} onChange={(e) => setDone(e.target.checked)} /> Finished
          </label>
          <button type="button" onClick={() => writeDrawn({ entries, done })}>
            Save the label
          </button>
          <button type="button" onClick={() => writeDrawn("nothing")}>
            Nothing here
          </button>
          <button type="button" onClick={() => writeDrawn("clear")}>
            Clear
          </button>
        </div>
      ) : (
        <div className="gym-label" aria-label="Label">
          {classes.map((each) => (
            <button key={each} type="button" onClick={() => classify({ class: each })}>
              {each}
            </button>
          ))}
          <button type="button" onClick={() => classify("clear")}>
            Clear
          </button>
        </div>
      )}
    </div>
  );
}
