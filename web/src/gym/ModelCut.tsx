// A pattern model cut from the picture a node of the inspection puts out: a box of it, turned
// when an angle is given (which needs a mask file for the corners outside the box).
import { useState } from "react";
import { Button, TextField } from "../ui/index.ts";
import type { ServerLayer } from "../server/client.ts";
import { modelCutArgv, modelCutText, type ModelCut as ModelCutAnswer, type ModelCutChoices } from "./gym_forms.ts";
import { useAction, verbJson } from "./gym_verbs.ts";

export function ModelCut({ server, pipeline }: { server: ServerLayer; pipeline: string }) {
  const [choices, setChoices] = useState<ModelCutChoices>({
    from: "",
    x: "",
    y: "",
    width: "",
    height: "",
    angle: "",
    model: "",
    mask: "",
  });
  const [said, setSaid] = useState("");
  const { busy, message, run } = useAction();
  const cut = () =>
    run(async () => {
      setSaid("");
      const answer = await verbJson<ModelCutAnswer>(server, modelCutArgv(pipeline, choices));
      setSaid(modelCutText(answer));
    });
  const field = (key: keyof ModelCutChoices, label: string, size = 6, example?: string) => (
    <TextField label={label} placeholder={example} size={size} value={choices[key] ?? ""} onChange={(text) => setChoices({ ...choices, [key]: text })} />
  );
  return (
    <form
      className="gym-model-cut"
      aria-label="Pattern model"
      onSubmit={(event) => {
        event.preventDefault();
        void cut();
      }}
    >
      <h2>Pattern model</h2>
      <p className="gym-hint">Cut the model a pattern-matching node looks for out of a node's picture.</p>
      {field("from", "From node.port", 14, "cam.image")}
      {field("x", "Left")}
      {field("y", "Top")}
      {field("width", "Box width")}
      {field("height", "Box height")}
      {field("angle", "Angle")}
      {field("model", "Model file", 18, "models/part.pattern")}
      {field("mask", "Mask file (for a turned box)", 18)}
      <Button type="submit" disabled={busy}>
        Cut the model
      </Button>
      {message ? <p role="alert">{message}</p> : null}
      {said ? <p role="status">{said}</p> : null}
    </form>
  );
}
