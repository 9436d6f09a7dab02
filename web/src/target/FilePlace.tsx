// The Carry a file place: the inspection written to one file, or a file somebody gave opened.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { ProgressView } from "../shell/ProgressView.tsx";
import type { UserRun, UserRunner } from "./runs.ts";
import { Button, FilePicker, TextField } from "../ui/index.ts";

type Outcome = { running: true } | { running: false; run: UserRun } | undefined;

function outcomeText(run: UserRun): string {
  if (run.exit === 0) return "done";
  if (run.exit === -1) return "could not run";
  return `refused — exit ${run.exit}`;
}

function OutcomeView({ outcome }: { outcome: Outcome }) {
  if (!outcome) return null;
  if (outcome.running) return <ProgressView doing="Running" />;
  return (
    <div className={`target-file-outcome ${outcome.run.exit === 0 ? "tone-good" : "tone-bad"}`}>
      <p>{outcomeText(outcome.run)}</p>
      {outcome.run.output ? <pre>{outcome.run.output}</pre> : null}
    </div>
  );
}

export function FilePlace({ server, inspection, run }: { server: ServerLayer; inspection: string; run: UserRunner }) {
  const [fileName, setFileName] = useState("");
  const [file, setFile] = useState<File>();
  const [written, setWritten] = useState<Outcome>();
  const [opened, setOpened] = useState<Outcome>();

  const write = async () => {
    setWritten({ running: true });
    setWritten({ running: false, run: await run(["pack", inspection, "-o", fileName.trim()]) });
  };

  const open = async () => {
    if (!file) return;
    setOpened({ running: true });
    let path: string;
    try {
      path = await server.upload(file, file.name);
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      setOpened({ running: false, run: { exit: -1, stdout: "", stderr: text, command: "", output: text } });
      return;
    }
    const unpacked = await run(["unpack", path]);
    // The server's copy of the package goes once it was unpacked, or refused.
    await server.discardUpload(path);
    setOpened({ running: false, run: unpacked });
  };

  return (
    <section className="card target-file">
      <h3>Carry it on a file</h3>
      <div>
        <TextField label="File name" placeholder="name for the file" value={fileName} onChange={setFileName} />
        <Button disabled={!inspection || fileName.trim() === "" || written?.running === true} onClick={() => void write()}>
          Write a file
        </Button>
        <OutcomeView outcome={written} />
      </div>
      <div>
        <FilePicker label="a file somebody gave you" chosen={file?.name} onPick={setFile} />
        <Button disabled={!file || opened?.running === true} onClick={() => void open()}>
          Open a file
        </Button>
        <OutcomeView outcome={opened} />
      </div>
    </section>
  );
}
