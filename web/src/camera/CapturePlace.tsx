// The Capture place: the live view without its meter, the folder pictures are saved into
// (remembered per machine and camera), "Trigger and save", and the machine's named folders.
import { useCallback, useEffect, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { readStored, writeStored } from "../server/storage.ts";
import { BrowseChooser } from "../design/inspector/FileBrowser.tsx";
import { cameraJson, LABELS, messageOf, runChecked } from "./camera_commands.ts";
import type { CameraQueue } from "./camera_queue.ts";
import {
  folderHolds,
  namedEntries,
  recordFolderKey,
  recordFolders,
  savedCaption,
  type NamedEntry,
  type SavedPicture,
} from "./camera_texts.ts";
import { FieldsDialog } from "./FieldsDialog.tsx";
import { LiveView, type StillPicture } from "./LiveView.tsx";
import { Button, IconButton, RowButton, TextField } from "../ui/index.ts";

const RECORD_FOLDERS_KEY = "velmor-record-folders";

interface CapturePlaceProps {
  server: ServerLayer;
  queue: CameraQueue;
  machine: string;
  camera: string;
  // The open inspection, where browsing starts ("" when none is open).
  pipeline: string;
  active: boolean;
  fail: (message: string) => void;
}

export function CapturePlace({ server, queue, machine, camera, pipeline, active, fail }: CapturePlaceProps) {
  const key = recordFolderKey(machine, camera);
  const [folder, setFolder] = useState(() => recordFolders(readStored("local", RECORD_FOLDERS_KEY))[key] ?? "");
  const [browsing, setBrowsing] = useState(false);
  const [choosingNamed, setChoosingNamed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [naming, setNaming] = useState(false);
  const [still, setStill] = useState<StillPicture>();
  const [folders, setFolders] = useState<Array<NamedEntry & { holds: string }>>();

  const remember = (chosen: string) => {
    setFolder(chosen);
    const held = recordFolders(readStored("local", RECORD_FOLDERS_KEY));
    if (chosen.trim() === "") delete held[key];
    else held[key] = chosen;
    writeStored("local", RECORD_FOLDERS_KEY, JSON.stringify(held));
  };

  const readFolders = useCallback(() => {
    runChecked(server, ["dataset", "ls"])
      .then(async (answer) => {
        const entries = namedEntries(answer.stdout);
        const shown = await Promise.all(
          entries.map(async (entry) => {
            const said = await server.runVerb(["dataset", "show", entry.name]).catch(() => undefined);
            return { ...entry, holds: said ? folderHolds(said.stdout) : "" };
          }),
        );
        setFolders(shown);
      })
      .catch((error: unknown) => fail(messageOf(error)));
  }, [server, fail]);
  useEffect(readFolders, [readFolders, machine]);

  const save = () => {
    setSaving(true);
    cameraJson<SavedPicture>(server, queue, LABELS.save, ["camera", "save", camera, folder.trim()])
      .then((saved) => {
        setStill({ png: saved.png ?? "", caption: savedCaption(saved) });
        readFolders();
      })
      .catch((error: unknown) => fail(messageOf(error)))
      .finally(() => setSaving(false));
  };

  const addFolder = ([name, path]: string[]) => {
    setNaming(false);
    runChecked(server, ["dataset", "add", name!, path!])
      .then(readFolders)
      .catch((error: unknown) => fail(messageOf(error)));
  };

  const forgetFolder = (name: string) =>
    runChecked(server, ["dataset", "rm", name])
      .then(readFolders)
      .catch((error: unknown) => fail(messageOf(error)));

  const noFolder = folder.trim() === "";
  return (
    <div className="camera-capture">
      <LiveView server={server} queue={queue} camera={camera} active={active} measure={false} still={still} onStarted={() => setStill(undefined)} />
      <div className="capture-folder">
        <TextField
          label="Folder to save into"
          placeholder="a folder on this computer"
          title="Where saved pictures go, on this computer."
          value={folder}
          onChange={remember}
        />
        <Button title="Look through the folders on this computer." onClick={() => setBrowsing(true)}>
          Browse…
        </Button>
        <Button aria-expanded={choosingNamed} onClick={() => setChoosingNamed(!choosingNamed)}>
          named folder…
        </Button>
        <Button
          tone="primary"
          title={noFolder ? "Choose a folder first." : "Take a picture and keep it in the folder."}
          disabled={noFolder || saving || camera === ""}
          onClick={save}
        >
          {saving ? "Saving…" : "Trigger and save"}
        </Button>
      </div>
      {browsing ? (
        <BrowseChooser
          server={server}
          pipeline={pipeline}
          start={folder.trim() || "."}
          label="Choose a folder"
          folders
          onChooseFolder={(listing) => {
            remember(listing.absolute);
            setBrowsing(false);
          }}
          onClose={() => setBrowsing(false)}
        />
      ) : null}
      {choosingNamed ? (
        <ul className="named-choice" aria-label="Use a named folder">
          {(folders ?? []).map((each) => (
            <li key={each.name}>
              <RowButton
                onClick={() => {
                  remember(each.where);
                  setChoosingNamed(false);
                }}
              >
                {each.name}
              </RowButton>
            </li>
          ))}
          {folders && folders.length === 0 ? <li>This machine has no named folders yet.</li> : null}
        </ul>
      ) : null}
      <section aria-label="Named folders">
        <h3>Named folders</h3>
        <ul className="named-list">
          {(folders ?? []).map((each) => (
            <li key={each.name}>
              <span className="named-name">{each.name}</span> <span className="named-where">{each.where}</span>{" "}
              <span className="named-holds">{each.holds}</span>{" "}
              <IconButton label={`Forget ${each.name}`} title="Forget this folder." icon="×" onClick={() => void forgetFolder(each.name)} />
            </li>
          ))}
        </ul>
        <Button onClick={() => setNaming(true)}>Add</Button>
      </section>
      {naming ? (
        <FieldsDialog
          title="Name a folder"
          fields={[{ label: "Name for the folder", placeholder: "parts" }, { label: "Folder it names", initial: folder }]}
          confirm="Add"
          onDone={addFolder}
          onCancel={() => setNaming(false)}
        />
      ) : null}
    </div>
  );
}
