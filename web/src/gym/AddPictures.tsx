// Bringing pictures into a project: pictures chosen on this computer (each sent to the server,
// added with `gym add` under its own file name as where it came from, and the server's copy
// handed back), the picture a node of the inspection is handed on a run, and the folders the line
// keeps pictures in (`gym sources`), with what was added and what was passed over said beneath.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { addArgv, addFromNodeArgv, sourcesArgv, sourceText, type GymHealth, type GymSource } from "./gym_forms.ts";
import { useAction, useVerbRead, verb } from "./gym_verbs.ts";
import { addOutcome, addOutcomeLines, type AddRun } from "./add_outcome.ts";
import { nodeChoices, refusedText, sizeWarning, type GraphNodeRead } from "./node_pictures.ts";
import { Button, SelectField } from "../ui/index.ts";

interface Props {
  server: ServerLayer;
  pipeline: string;
  gym: string;
  health: GymHealth | undefined;
  // The project's region, as gym.toml holds it.
  region: { width: number; height: number } | null | undefined;
  version: unknown;
  onAdded: () => void;
}

export function AddPictures({ server, pipeline, gym, health, region, version, onAdded }: Props) {
  const { value: sources, message: readMessage } = useVerbRead<GymSource[]>(server, sourcesArgv(pipeline, gym), version);
  const [files, setFiles] = useState<File[]>([]);
  const [chooser, setChooser] = useState(0);
  const [label, setLabel] = useState("");
  const { value: graph } = useVerbRead<{ node?: GraphNodeRead[] }>(server, pipeline ? ["graph", pipeline] : undefined, version);
  // Only the nodes handed a picture on a run are offered; the others are named beneath, with why.
  const { offered, refused } = nodeChoices(graph?.node ?? []);
  const [node, setNode] = useState("");
  const warning = sizeWarning(offered.find((each) => each.id === node), region);
  const [said, setSaid] = useState<string[]>([]);
  const [progress, setProgress] = useState("");
  const { busy, message, run } = useAction();
  // Only a classifier's or anomaly model's captures can be given one class as they come in.
  const wholeClass = health?.task === "classify" || health?.task === "anomaly";
  const labelled = wholeClass ? label : "";

  const addKept = (path: string) =>
    void run(async () => {
      setSaid([]);
      const answer = await verb(server, addArgv(gym, [path], labelled));
      setSaid(addOutcomeLines(addOutcome([answer])));
      onAdded();
    });
  const addFromNode = () =>
    void run(async () => {
      setSaid([]);
      const answer = await verb(server, addFromNodeArgv(gym, pipeline, node, labelled));
      setSaid(addOutcomeLines(addOutcome([answer])));
      onAdded();
    });
  // One picture at a time: sent, added, and its copy on the server handed back whatever happened.
  const addChosen = () =>
    void run(async () => {
      setSaid([]);
      const chosen = files;
      setFiles([]);
      setChooser((n) => n + 1);
      const runs: AddRun[] = [];
      try {
        for (const [index, file] of chosen.entries()) {
          setProgress(chosen.length > 1 ? `Adding ${index + 1} of ${chosen.length}: ${file.name}…` : `Adding ${file.name}…`);
          // Pictures are not packages, so they travel the way any other file does.
          const stored = await server.upload(file, file.name, true);
          try {
            const answer = await verb(server, [...addArgv(gym, [stored], labelled), "--source", file.name]);
            runs.push({ ...answer, name: file.name });
          } catch (error) {
            throw new Error((error instanceof Error ? error.message : String(error)).replaceAll(stored, file.name));
          } finally {
            await server.discardUpload(stored);
          }
        }
      } finally {
        setProgress("");
        if (runs.length > 0) {
          setSaid(addOutcomeLines(addOutcome(runs)));
          onAdded();
        }
      }
    });

  return (
    <div className="gym-add" aria-label="Add pictures">
      <h3>Add pictures</h3>
      <label className="ui-field">
        <span className="ui-field-label">Pictures from this computer</span>
        <input key={chooser} type="file" multiple accept="image/png,image/jpeg" onChange={(e) => setFiles([...(e.target.files ?? [])])} />
      </label>
      {wholeClass ? (
        <SelectField
          label="Class of the added pictures"
          value={label}
          options={[{ value: "", label: "Unlabelled" }, ...health.classes.map((each) => ({ value: each.name, label: each.name }))]}
          onChange={setLabel}
        />
      ) : null}
      <Button disabled={busy || files.length === 0} onClick={addChosen}>
        Add {files.length === 1 ? "the picture" : files.length > 1 ? `${files.length} pictures` : "pictures"}
      </Button>
      <div className="gym-add-node">
        <SelectField
          label="A node's picture, on a run of the inspection"
          value={node}
          options={[{ value: "", label: "Choose a node" }, ...offered.map((each) => ({ value: each.id, label: `${each.id} (${each.type})` }))]}
          onChange={setNode}
        />
        <Button disabled={busy || node === ""} onClick={addFromNode}>
          Add this node's picture
        </Button>
      </div>
      {refused.length > 0 ? <p className="gym-add-refused">{refusedText(refused)}</p> : null}
      {warning ? (
        <p className="gym-add-warning" role="note">
          {warning}
        </p>
      ) : null}
      <h4>Kept by the line</h4>
      {readMessage ? <p role="alert">{readMessage}</p> : null}
      {sources === undefined ? null : sources.length === 0 ? (
        <p>The line keeps no pictures for the Gym yet (no dataset_writer node).</p>
      ) : (
        <ul aria-label="Sources">
          {sources.map((source) => (
            <li key={`${source.node ?? ""}\t${source.path}`} title={source.path}>
              {sourceText(source)}{" "}
              <Button disabled={busy || source.new === 0} onClick={() => addKept(source.path)}>
                Add the new ones
              </Button>
            </li>
          ))}
        </ul>
      )}
      {progress ? <p role="status">{progress}</p> : null}
      {message ? <p role="alert">{message}</p> : null}
      {said.length > 0 ? (
        <div className="gym-add-said" role="status">
          {said.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      ) : null}
    </div>
  );
}
