// One shown capture and its label: a class of a classify or anomaly project chosen with a button,
// the boxes of a detect project dragged over the picture, the painted shapes of a segment project
// clicked corner by corner; or a drag that sets the project's region.
import { useEffect, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import {
  brushEntry,
  dabsAlong,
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
import { PictureOverlay, type PressGives } from "./PictureOverlay.tsx";
import { Button, Checkbox, NumberField, Radio, SelectField } from "../ui/index.ts";

// How an entry is named in the list: its shape's kind, or "brushed" for a list of round dabs.
function entryKindText(entry: DrawnEntry): string {
  if (typeof entry.kind === "string") return entry.kind;
  return Array.isArray(entry.shape) && entry.shape.every((shape) => (shape as { kind?: unknown })?.kind === "ring_sector")
    ? "brushed"
    : "shapes";
}

interface Props {
  server: ServerLayer;
  gym: string;
  health: GymHealth;
  shown: ShownCapture;
  // The box a drag chose for the project's region.
  onRegion: (box: Box) => void;
  onLabelled: () => void;
}

// What pressing on the picture does: set the region, or add to the label (a box of a detect
// project; a shape of a segment project, clicked corner by corner or brushed).
type PressDoes = "region" | "box" | "corners" | "brush";

const PRESS_TEXT: Record<PressDoes, string> = {
  region: "sets the region",
  box: "draws a box",
  corners: "paints a shape (click its corners)",
  brush: "brushes",
};

// What a press can do, by the kind of label: a whole picture's class is not drawn.
const PRESS_CHOICES: Record<DrawnTask | "whole", PressDoes[]> = {
  detect: ["box", "region"],
  segment: ["corners", "brush", "region"],
  whole: ["region"],
};

export function CaptureLabel({ server, gym, health, shown, onRegion, onLabelled }: Props) {
  const task = health.task;
  const drawn: DrawnTask | undefined = isDrawnTask(task) ? task : undefined;
  const classes = health.classes.map((each) => each.name);
  const choices = PRESS_CHOICES[drawn ?? "whole"];
  const [pressDoes, setPressDoes] = useState<PressDoes>(choices[0]);
  const [brushWidth, setBrushWidth] = useState("8");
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

  const add = (entry: DrawnEntry) => setEntries((now) => [...now, entry]);
  const width = Number(brushWidth);
  const widthRefused = pressDoes === "brush" && !(width > 0) ? "The brush width is a number of pixels above 0." : "";
  const pressGives = (): PressGives => {
    switch (pressDoes) {
      case "region":
        return {
          kind: "box",
          onBox: (box) => {
            setRegionBox(box);
            onRegion(box);
          },
        };
      case "box":
        return { kind: "box", onBox: (box) => add(objectEntry(className, box)) };
      case "corners":
        return { kind: "point", onPoint: (point) => setPending((now) => [...now, roundedPoint(point)]) };
      case "brush":
        if (widthRefused) return undefined;
        return { kind: "stroke", width, onStroke: (path) => add(brushEntry(className, dabsAlong(path, width), width)) };
    }
  };
  const closeShape = () => {
    add(paintEntry(className, pending));
    setPending([]);
  };

  return (
    <div className="gym-capture-label">
      {choices.length > 1 ? (
        <fieldset className="gym-drag-does">
          <legend>Pressing on the picture</legend>
          {choices.map((each) => (
            <Radio key={each} label={PRESS_TEXT[each]} checked={pressDoes === each} onChoose={() => setPressDoes(each)} />
          ))}
          {pressDoes === "brush" ? (
            <NumberField inline label="Brush width" unit="px" title="In the picture's pixels" min={1} value={brushWidth} onChange={setBrushWidth} />
          ) : null}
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
          chosen={pressDoes === "region" ? regionBox : undefined}
          press={pressGives()}
        />
      ) : null}
      {message || widthRefused ? <p role="alert">{message || widthRefused}</p> : null}
      {drawn ? (
        <div className="gym-label" aria-label="Label">
          <SelectField inline label="Class to draw" value={className} options={classes.map((each) => ({ value: each, label: each }))} onChange={setClassName} />
          {pressDoes === "corners" ? (
            <>
              <Button disabled={pending.length < 3} onClick={closeShape}>
                Close the shape
              </Button>
              <Button disabled={pending.length === 0} onClick={() => setPending([])}>
                Drop the shape
              </Button>
            </>
          ) : null}
          <ul aria-label="Drawn">
            {entries.map((entry, index) => (
              <li key={index}>
                {entry.class} ({entryKindText(entry)}){" "}
                <Button onClick={() => setEntries((now) => now.filter((_, at) => at !== index))}>
                  Remove
                </Button>
              </li>
            ))}
          </ul>
          <Checkbox label="Finished" checked={done} onChange={setDone} />
          <Button onClick={() => writeDrawn({ entries, done })}>
            Save the label
          </Button>
          <Button onClick={() => writeDrawn("nothing")}>
            Nothing here
          </Button>
          <Button onClick={() => writeDrawn("clear")}>
            Clear
          </Button>
        </div>
      ) : (
        <div className="gym-label" aria-label="Label">
          {classes.map((each) => (
            <Button key={each} type="button" onClick={() => classify({ class: each })}>
              {each}
            </Button>
          ))}
          <Button onClick={() => classify("clear")}>
            Clear
          </Button>
        </div>
      )}
    </div>
  );
}
