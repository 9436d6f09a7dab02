// The picture list of a setting that picks one picture from a folder another setting names.
import { useCallback, useEffect, useState } from "react";
import { useInspector } from "./inspector_context.ts";
import { type Param, paramValue } from "./records.ts";
import { displayText } from "./value_text.ts";
import { readBrowseListing } from "./browse_listing.ts";
import { showPictureOf } from "../show_picture.ts";
import type { WriteResult } from "./write_queue.ts";
import { Radio } from "../../ui/index.ts";

type Listing = "no folder" | "looking" | Array<{ name: string; bytes: number }>;

export function PictureList(props: { param: Param; value: unknown; disabled: boolean; onWrite(value: string): Promise<WriteResult> }) {
  const { param, value, disabled, onWrite } = props;
  const shared = useInspector();
  const folderSetting = (param.file_in ?? []).find((p) => displayText(paramValue(shared.node.params, p)) !== "");
  const folder = folderSetting ? displayText(paramValue(shared.node.params, folderSetting)) : "";
  const [listing, setListing] = useState<Listing>("no folder");
  const read = useCallback(() => {
    if (folder === "") return setListing("no folder");
    setListing((held) => (Array.isArray(held) ? held : "looking"));
    shared.server
      .runVerbJson(["browse", folder, "--in", shared.pipeline])
      .then((json) => setListing(readBrowseListing(json).picture))
      .catch((error: unknown) => {
        setListing([]);
        shared.fail(error instanceof Error ? error.message : String(error));
      });
  }, [folder, shared]);
  useEffect(() => {
    read();
    window.addEventListener("focus", read);
    return () => window.removeEventListener("focus", read);
  }, [read]);
  if (listing === "no folder") return <p>Choose a folder first, and its pictures are listed here.</p>;
  if (listing === "looking") return <p>Looking{"\u2026"}</p>;
  if (listing.length === 0) return <p>No pictures in this folder yet.</p>;
  const current = displayText(value);
  const choose = (name: string) => {
    const picked = name === current ? "" : name;
    // Once written, the picture shows the chosen one.
    void onWrite(picked).then((result) => picked !== "" && !result.failed && showPictureOf(shared.node.id));
  };
  return (
    <ul className="inspector-pictures" onPointerEnter={read}>
      <li>
        <Radio
          title="Each Run reads the next picture, then starts again."
          label={`step through them all (${listing.length})`}
          checked={current === ""}
          disabled={disabled}
          onChoose={() => void onWrite("")}
        />
      </li>
      {listing.map((picture) => (
        <li key={picture.name}>
          <Radio
            title={`Read ${picture.name} on every run.`}
            label={`${picture.name} ${Math.max(1, Math.round(picture.bytes / 1024))}k`}
            checked={current === picture.name}
            disabled={disabled}
            onClick={() => choose(picture.name)}
            onChoose={() => undefined}
          />
        </li>
      ))}
    </ul>
  );
}
