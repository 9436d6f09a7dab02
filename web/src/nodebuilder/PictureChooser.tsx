// The inspection's pictures to try a node on: its folder's pictures as small pictures to click,
// with its subfolders to go into and a way back up, read with `browse` relative to the inspection.
import { useCallback, useEffect, useState } from "react";
import { thumbnailAddress, type ServerLayer } from "../server/client.ts";
import { readBrowseListing, type BrowseListing } from "../design/inspector/browse_listing.ts";
import { messageOf } from "./node_context.ts";
import { Button } from "../ui/index.ts";

interface Props {
  server: ServerLayer;
  pipeline: string;
  // The picture's full path on the machine running the engine.
  onChoose(path: string): void;
}

function joined(folder: string, name: string): string {
  return folder.endsWith("/") || folder.endsWith("\\") ? `${folder}${name}` : `${folder}/${name}`;
}

export function PictureChooser({ server, pipeline, onChoose }: Props) {
  const [listing, setListing] = useState<BrowseListing>();
  const [failure, setFailure] = useState("");
  const open = useCallback(
    (folder: string) => {
      server
        .runVerbJson(["browse", folder, "--in", pipeline])
        .then((json) => {
          setListing(readBrowseListing(json));
          setFailure("");
        })
        .catch((error: unknown) => setFailure(messageOf(error)));
    },
    [server, pipeline],
  );
  useEffect(() => open("."), [open]);

  return (
    <div className="picture-chooser" role="group" aria-label="Pictures of the inspection">
      {failure ? <p role="alert">{failure}</p> : null}
      {listing ? (
        <>
          <p className="picture-chooser-path" title={listing.absolute}>
            {listing.path === "." ? "The inspection's folder" : <code>{listing.path}</code>}
          </p>
          <div className="picture-chooser-folders">
            {listing.up !== null ? (
              <Button onClick={() => open(listing.up!)}>
                {"\u2191"} up
              </Button>
            ) : null}
            {listing.folder.map((folder) => (
              <Button key={folder.path} type="button" onClick={() => open(folder.path)}>
                {folder.name}/
              </Button>
            ))}
          </div>
          {listing.picture.length === 0 ? (
            <p className="hint">No pictures in this folder.</p>
          ) : (
            <ul className="picture-chooser-list">
              {listing.picture.map((picture) => {
                const path = joined(listing.absolute, picture.name);
                return (
                  <li key={picture.name}>
                    <Button title={path} onClick={() => onChoose(path)}>
                      <img alt="" loading="lazy" src={thumbnailAddress(path, picture.bytes)} />
                      <span>{picture.name}</span>
                    </Button>
                  </li>
                );
              })}
            </ul>
          )}
        </>
      ) : null}
    </div>
  );
}
