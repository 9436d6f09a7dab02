// Bringing pictures into a project: pictures chosen on this computer (sent to the server first)
// and the folders the line keeps pictures in (`gym sources`), each added with `gym add`, what the
// command printed shown beneath.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { addArgv, sourcesArgv, sourceText, type GymHealth, type GymSource } from "./gym_forms.ts";
import { useAction, useVerbRead, verb } from "./gym_verbs.ts";

interface Props {
  server: ServerLayer;
  pipeline: string;
  gym: string;
  health: GymHealth | undefined;
  version: number;
  onAdded: () => void;
}

export function AddPictures({ server, pipeline, gym, health, version, onAdded }: Props) {
  const { value: sources, message: readMessage } = useVerbRead<GymSource[]>(server, sourcesArgv(pipeline, gym), version);
  const [files, setFiles] = useState<File[]>([]);
  const [chooser, setChooser] = useState(0);
  const [label, setLabel] = useState("");
  const [said, setSaid] = useState("");
  const { busy, message, run } = useAction();
  // Only a classifier's or anomaly model's captures can be given one class as they come in.
  const wholeClass = health?.task === "classify" || health?.task === "anomaly";

  const add = (paths: () => Promise<string[]>) =>
    run(async () => {
      setSaid("");
      const answer = await verb(server, addArgv(gym, await paths(), wholeClass ? label : ""));
      setSaid([answer.stdout.trim(), answer.stderr.trim()].filter(Boolean).join("\n"));
      onAdded();
    });
  const addChosen = () =>
    void add(async () => {
      // Pictures are not packages, so they travel the way any other file does.
      const stored = await Promise.all(files.map((file) => server.upload(file, file.name, true)));
      setFiles([]);
      setChooser((n) => n + 1);
      return stored;
    });

  return (
    <div className="gym-add" aria-label="Add pictures">
      <h3>Add pictures</h3>
      <input
        key={chooser}
        type="file"
        multiple
        accept="image/png,image/jpeg"
        aria-label="Pictures from this computer"
        onChange={(e) => setFiles([...(e.target.files ?? [])])}
      />
      {wholeClass ? (
        <select aria-label="Class of the added pictures" value={label} onChange={(e) => setLabel(e.target.value)}>
          <option value="">Unlabelled</option>
          {health.classes.map((each) => (
            <option key={each.name} value={each.name}>
              {each.name}
            </option>
          ))}
        </select>
      ) : null}
      <button type="button" disabled={busy || files.length === 0} onClick={addChosen}>
        Add {files.length === 1 ? "the picture" : files.length > 1 ? `${files.length} pictures` : "pictures"}
      </button>
      <h4>Kept by the line</h4>
      {readMessage ? <p role="alert">{readMessage}</p> : null}
      {sources === undefined ? null : sources.length === 0 ? (
        <p>The line keeps no pictures for the Gym yet (no dataset_writer node).</p>
      ) : (
        <ul aria-label="Sources">
          {sources.map((source) => (
            <li key={`${source.node ?? ""}\t${source.path}`} title={source.path}>
              {sourceText(source)}{" "}
              <button type="button" disabled={busy || source.new === 0} onClick={() => void add(async () => [source.path])}>
                Add the new ones
              </button>
            </li>
          ))}
        </ul>
      )}
      {message ? <p role="alert">{message}</p> : null}
      {said ? <pre className="gym-add-said">{said}</pre> : null}
    </div>
  );
}
