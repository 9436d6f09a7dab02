// "Browse…" and "named folder…" beside a setting that names a file or a folder: a chooser over
// `browse` on the machine running the engine, paths shown relative to the inspection.
import { useCallback, useEffect, useState } from "react";
import type { ServerLayer } from "../../server/client.ts";
import { useInspector } from "./inspector_context.ts";
import type { Param } from "./records.ts";
import { cachedRegistry } from "./registry_names.ts";
import { type BrowseListing, chosenFilePath, readBrowseListing, startFolder } from "./browse_listing.ts";
import { Button } from "../../ui/index.ts";

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// A chooser over `browse` on the machine running the engine: it opens `start` (or, when that
// cannot be listed, the inspection's own folder) and hands on the folder or file chosen.
export function BrowseChooser(props: {
  server: ServerLayer;
  pipeline: string;
  start: string;
  label: string;
  folders: boolean;
  extensions?: readonly string[];
  onChooseFolder(listing: BrowseListing): void;
  onChooseFile?(listing: BrowseListing, name: string): void;
  onClose(): void;
}) {
  const { server, pipeline, start, folders, extensions, onClose } = props;
  const [listing, setListing] = useState<BrowseListing>();
  const [failure, setFailure] = useState<string>();
  // Lists a folder; one that cannot be listed falls back to `fallback` when given.
  const open = useCallback(
    (folder: string, fallback?: string) => {
      const argv = ["browse", folder, ...(pipeline ? ["--in", pipeline] : [])];
      if (!folders && extensions?.length) argv.push("--ext", extensions.join(","));
      server
        .runVerbJson(argv)
        .then((json) => {
          setListing(readBrowseListing(json));
          setFailure(undefined);
        })
        .catch((error: unknown) => (fallback !== undefined ? open(fallback) : setFailure(messageOf(error))));
    },
    [server, pipeline, folders, extensions],
  );
  useEffect(() => open(start, "."), [open, start]);
  const files = listing ? (folders ? [] : [...listing.picture, ...listing.file]) : [];
  return (
    <div className="inspector-browser" role="dialog" aria-label={props.label} onKeyDown={(event) => event.key === "Escape" && onClose()}>
      {failure && <p className="inspector-failure">{failure}</p>}
      {listing && (
        <>
          <p className="inspector-browser-path" title={listing.absolute}>
            <code>{listing.path}</code>
          </p>
          <ul>
            {listing.up !== null && (
              <li>
                <Button className="ui-row" onClick={() => open(listing.up!)}>
                  {"\u2191"} up
                </Button>
              </li>
            )}
            {listing.folder.map((folder) => (
              <li key={folder.path}>
                <Button className="ui-row" onClick={() => open(folder.path)}>
                  {folder.name}/
                </Button>
              </li>
            ))}
            {files.map((file) => (
              <li key={file.name}>
                <Button className="ui-row" onClick={() => props.onChooseFile?.(listing, file.name)}>
                  {file.name}
                </Button>
              </li>
            ))}
            {listing.folder.length === 0 && files.length === 0 && <li>Nothing here.</li>}
          </ul>
          {folders && (
            <Button onClick={() => props.onChooseFolder(listing)}>
              Use this folder
            </Button>
          )}
        </>
      )}
      <Button onClick={onClose}>
        Cancel
      </Button>
    </div>
  );
}

function Chooser(props: { param: Param; value: string; onChoose(path: string): void; onClose(): void }) {
  const { param, value, onChoose, onClose } = props;
  const shared = useInspector();
  const folders = param.file === "read_dir";
  // A folder that is gone is no place to start: the inspection's own folder is.
  return (
    <BrowseChooser
      server={shared.server}
      pipeline={shared.pipeline}
      start={startFolder(value, folders)}
      label={`Choose ${param.path}`}
      folders={folders}
      extensions={param.extensions}
      onChooseFolder={(listing) => onChoose(listing.path)}
      onChooseFile={(listing, name) => onChoose(chosenFilePath(listing.path, name))}
      onClose={onClose}
    />
  );
}

function NamedFolders(props: { onChoose(path: string): void; onClose(): void }) {
  const shared = useInspector();
  const [names, setNames] = useState<string[]>();
  const [failure, setFailure] = useState<string>();
  useEffect(() => {
    cachedRegistry("dataset", shared.server.cameraMachine, async () => (await shared.server.runVerb(["dataset", "ls"])).stdout)
      .then(setNames)
      .catch((error: unknown) => setFailure(messageOf(error)));
  }, [shared.server]);
  const choose = (name: string) =>
    shared.server
      .runVerbJson(["browse", name, "--in", shared.pipeline])
      .then((json) => props.onChoose(readBrowseListing(json).path))
      .catch((error: unknown) => setFailure(messageOf(error)));
  return (
    <div className="inspector-browser" role="dialog" aria-label="Named folders">
      {failure && <p className="inspector-failure">{failure}</p>}
      {names && names.length === 0 && <p>This machine has no named folders yet.</p>}
      <ul>
        {(names ?? []).map((name) => (
          <li key={name}>
            <Button className="ui-row" onClick={() => void choose(name)}>
              {name}
            </Button>
          </li>
        ))}
      </ul>
      <Button onClick={props.onClose}>
        Cancel
      </Button>
    </div>
  );
}

// The buttons beside a file or folder setting, and the chooser each opens.
export function FileTools(props: { param: Param; value: string; disabled: boolean; onChoose(path: string): void }) {
  const { param, value, disabled } = props;
  const [open, setOpen] = useState<"browse" | "named">();
  const choose = (path: string) => {
    setOpen(undefined);
    props.onChoose(path);
  };
  return (
    <span className="inspector-file-tools">
      <Button disabled={disabled} title="Look through what is on the machine running the engine." onClick={() => setOpen("browse")}>
        Browse{"\u2026"}
      </Button>
      {param.file === "read_dir" && (
        <Button disabled={disabled} title="Use one of this machine's named folders." onClick={() => setOpen("named")}>
          named folder{"\u2026"}
        </Button>
      )}
      {open === "browse" && <Chooser param={param} value={value} onChoose={choose} onClose={() => setOpen(undefined)} />}
      {open === "named" && <NamedFolders onChoose={choose} onClose={() => setOpen(undefined)} />}
    </span>
  );
}
