// The project browser of the File menu: walks the folders of the computer the editor runs on with
// `browse`, lists the inspections under the shown folder with `pipelines` (at once unchecked, then
// checked), makes folders with `browse --new`, and ends in one of three ways: open an inspection
// or a package (Open project…), make a new inspection there (New inspection…), or save the open
// one there under a new name (Save as…).
import { useCallback, useEffect, useRef, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { Button, TextField, useModal } from "../ui/index.ts";
import { inspectionNote, inspectionPath, readInspections, readListing, shownPath, type FolderListing, type ListedInspection } from "./browse_listing.ts";

export type BrowserPurpose = "open" | "new" | "save-as";

const TITLES: Record<BrowserPurpose, string> = {
  open: "Open project",
  new: "New inspection",
  "save-as": "Save as",
};

const ACTIONS: Record<BrowserPurpose, string> = {
  open: "",
  new: "Make the inspection",
  "save-as": "Save the copy",
};

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface Props {
  server: ServerLayer;
  purpose: BrowserPurpose;
  // The folder shown first (a path the server reads), or undefined for the folder new inspections go in.
  start?: string;
  // The name offered for a new inspection or a copy.
  name?: string;
  // Opens the inspection (folder or pipeline file) at `path`.
  onOpen: (path: string) => void;
  // Opens the package at `path` on the server's computer.
  onOpenPackage: (path: string, fileName: string) => Promise<void>;
  // Opens a package chosen from the browser's own computer.
  onUpload: () => void;
  // Makes the inspection or the copy: gives what to open, or throws the refusal.
  onMake: (name: string, folder: string) => Promise<void>;
  onClose: () => void;
}

export function ProjectBrowser({ server, purpose, start, name: offeredName = "", onOpen, onOpenPackage, onUpload, onMake, onClose }: Props) {
  const [listing, setListing] = useState<FolderListing>();
  const [typed, setTyped] = useState("");
  const [inspections, setInspections] = useState<ListedInspection[]>();
  const [failure, setFailure] = useState("");
  const [newFolder, setNewFolder] = useState<string | null>(null);
  const [name, setName] = useState(offeredName);
  const [busy, setBusy] = useState(false);
  // Only the answers for the latest folder asked for are shown.
  const asked = useRef(0);
  const box = useRef<HTMLDivElement>(null);
  useModal(box);

  // The inspections under `folder`: the quick list at once, then the one that says which load.
  const listInspections = useCallback(
    async (folder: string, ask: number) => {
      for (const checked of [false, true]) {
        const listed = await server.runVerbJson(["pipelines", folder, ...(checked ? [] : ["--unchecked"])]).catch(() => undefined);
        if (ask !== asked.current) return;
        if (listed !== undefined) setInspections(readInspections(listed));
      }
    },
    [server],
  );

  const show = useCallback(
    // Shows `folder` (after making the folder `make` in it); false when that was refused.
    async (folder: string, make?: string): Promise<boolean> => {
      const ask = ++asked.current;
      const argv = ["browse", folder, "--ext", "velmor", ...(make === undefined ? [] : ["--new", make]), "--json"];
      const answer = await server.runVerb(argv);
      if (ask !== asked.current) return false;
      if (answer.exit !== 0) {
        setFailure(failedVerbMessage(argv, answer));
        return false;
      }
      const shown = readListing(JSON.parse(answer.stdout));
      setFailure("");
      setListing(shown);
      setTyped(shownPath(shown.absolute));
      setInspections(undefined);
      if (purpose === "open") void listInspections(shown.absolute, ask);
      return true;
    },
    [server, purpose, listInspections],
  );

  useEffect(() => {
    let cancelled = false;
    void (async () => {
      let folder = start;
      if (!folder) {
        const answer = await server.runVerb(["new", "--default-location"]);
        folder = answer.exit === 0 ? answer.stdout.trim() : ".";
      }
      if (!cancelled) await show(folder).catch((error: unknown) => void setFailure(messageOf(error)));
    })();
    return () => {
      cancelled = true;
    };
  }, [server, start, show]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      if (newFolder !== null) setNewFolder(null);
      else onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [newFolder, onClose]);

  const go = (folder: string) => void show(folder).catch((error: unknown) => void setFailure(messageOf(error)));

  const makeFolder = () => {
    if (!listing || newFolder === null) return;
    const wanted = newFolder;
    void show(listing.absolute, wanted)
      .then((made) => made && setNewFolder(null))
      .catch((error: unknown) => setFailure(messageOf(error)));
  };

  const finish = (work: () => Promise<void>) => {
    setBusy(true);
    void work()
      .catch((error: unknown) => setFailure(messageOf(error)))
      .finally(() => setBusy(false));
  };

  return (
    <div ref={box} tabIndex={-1} role="dialog" aria-modal="true" aria-label={TITLES[purpose]} className="dialog project-browser">
      <h2>{TITLES[purpose]}</h2>
      <form
        className="browser-path"
        onSubmit={(event) => {
          event.preventDefault();
          go(typed.trim() || ".");
        }}
      >
        <Button title="The folder above" disabled={!listing?.up} onClick={() => listing?.up && go(listing.up)}>
          ↑ Up
        </Button>
        <TextField inline label="Folder" className="browser-folder-field" value={typed} onChange={setTyped} title="Type a folder and press Enter to go there." />
        <Button
          title="The folder new inspections go in"
          onClick={() =>
            void server.runVerb(["new", "--default-location"]).then((answer) => {
              if (answer.exit === 0) go(answer.stdout.trim());
              else setFailure(failedVerbMessage(["new", "--default-location"], answer));
            })
          }
        >
          Projects
        </Button>
        <Button disabled={!listing} onClick={() => setNewFolder("")}>
          New folder
        </Button>
      </form>
      {newFolder !== null ? (
        <form
          className="browser-new-folder"
          onSubmit={(event) => {
            event.preventDefault();
            makeFolder();
          }}
        >
          <TextField inline label="Name of the new folder" placeholder="fixtures" autoFocus value={newFolder} onChange={setNewFolder} />
          <Button type="submit" tone="primary">
            Make folder
          </Button>
          <Button onClick={() => setNewFolder(null)}>Cancel</Button>
        </form>
      ) : null}
      {failure ? (
        <p role="alert" className="browser-failure">
          {failure}
        </p>
      ) : null}
      <div className="browser-lists">
        <section aria-label="Folders">
          <h3>Folders</h3>
          {listing === undefined ? <p className="browser-quiet">Reading the folder…</p> : null}
          {listing && listing.folders.length === 0 ? <p className="browser-quiet">No folders in here.</p> : null}
          <ul className="browser-items">
            {listing?.folders.map((folder) => (
              <li key={folder.path}>
                <Button className="ui-row browser-folder" onClick={() => go(folder.path)}>
                  {folder.name}
                </Button>
              </li>
            ))}
          </ul>
        </section>
        {purpose === "open" ? (
          <section aria-label="Inspections">
            <h3>Inspections in this folder</h3>
            {listing && inspections === undefined ? <p className="browser-quiet">Looking for inspections…</p> : null}
            {inspections && inspections.length === 0 ? <p className="browser-quiet">No inspection in this folder or below it.</p> : null}
            <ul className="browser-items">
              {listing
                ? inspections?.map((inspection) => (
                    <li key={inspection.path}>
                      <Button className="ui-row browser-inspection" onClick={() => onOpen(inspectionPath(listing.absolute, inspection.path))}>
                        <span>{inspection.path === "." ? "(this folder)" : inspection.path}</span>
                        {inspection.checked ? (
                          <span className={inspection.problem ? "browser-note browser-problem" : "browser-note"}>{inspectionNote(inspection)}</span>
                        ) : null}
                      </Button>
                    </li>
                  ))
                : null}
              {listing?.files.map((file) => (
                <li key={file.name}>
                  <Button
                    className="ui-row browser-package"
                    title="Unpack this package beside the open inspection and open it."
                    disabled={busy}
                    onClick={() => finish(() => onOpenPackage(inspectionPath(listing.absolute, file.name), file.name))}
                  >
                    <span>{file.name}</span>
                    <span className="browser-note">package</span>
                  </Button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}
      </div>
      {purpose === "open" ? (
        <div className="browser-actions">
          <Button onClick={onUpload} title="Choose a .velmor package on this computer: it is sent to the editor and unpacked.">
            Package from this computer…
          </Button>
          <Button onClick={onClose}>Cancel</Button>
        </div>
      ) : (
        <form
          className="browser-actions"
          onSubmit={(event) => {
            event.preventDefault();
            if (!listing || name.trim() === "") return;
            finish(() => onMake(name.trim(), listing.absolute));
          }}
        >
          <TextField inline label="Name" className="browser-name" value={name} onChange={setName} placeholder="seat-check" />
          <Button type="submit" tone="primary" disabled={!listing || name.trim() === "" || busy}>
            {ACTIONS[purpose]}
          </Button>
          <Button onClick={onClose}>Cancel</Button>
        </form>
      )}
    </div>
  );
}
