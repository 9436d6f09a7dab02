// A project packed on another computer (`gym pack`) sent from this one and unpacked beside the
// inspection, under its own name or the one typed.
import { useState } from "react";
import { Button, TextField } from "../ui/index.ts";
import type { ServerLayer } from "../server/client.ts";
import { unpackArgv, unpackedText, unpackName, type Unpacked } from "./gym_forms.ts";
import { useAction, verbJson } from "./gym_verbs.ts";

interface Props {
  server: ServerLayer;
  pipeline: string;
  // The project unpacked: its folder.
  onUnpacked: (path: string) => void;
}

export function UnpackProject({ server, pipeline, onUnpacked }: Props) {
  const [file, setFile] = useState<File>();
  const [chooser, setChooser] = useState(0);
  const [name, setName] = useState("");
  const [said, setSaid] = useState("");
  const { busy, message, run } = useAction();
  const unpack = () =>
    run(async () => {
      if (!file) return;
      setSaid("");
      unpackName(name); // a bad name is refused before the file is sent
      const stored = await server.upload(file, file.name);
      // The server's copy of the package goes once it was unpacked, or refused.
      const answer = await verbJson<Unpacked>(server, unpackArgv(stored, pipeline, name)).finally(() => server.discardUpload(stored));
      setSaid(unpackedText(answer));
      setFile(undefined);
      setName("");
      setChooser((n) => n + 1);
      onUnpacked(answer.path);
    });
  return (
    <form
      className="gym-new"
      aria-label="Unpack a project"
      onSubmit={(event) => {
        event.preventDefault();
        void unpack();
      }}
    >
      <label className="ui-field">
        <span className="ui-field-label">Packed project</span>
        <input key={chooser} type="file" accept=".velmor" onChange={(e) => setFile(e.target.files?.[0])} />
      </label>
      <TextField label="Unpack as" hint="Optional: its name here." placeholder="parts-2" value={name} onChange={setName} />
      <Button type="submit" disabled={busy || !file}>
        Unpack
      </Button>
      {message ? <span role="alert">{message}</span> : null}
      {said ? <span role="status">{said}</span> : null}
    </form>
  );
}
