// The note above the node (or the inspection's note), and the notes inside its settings.
import { useState } from "react";
import { codePieces } from "./help.ts";
import { Button, TextAreaField } from "../../ui/index.ts";

function Inline({ text }: { text: string }) {
  const parts = text.split(/(\*\*[^*]+\*\*|\*[^*]+\*)/);
  return (
    <>
      {parts.map((part, at) => {
        if (part.startsWith("**") && part.endsWith("**") && part.length > 4) return <strong key={at}>{part.slice(2, -2)}</strong>;
        if (part.startsWith("*") && part.endsWith("*") && part.length > 2) return <em key={at}>{part.slice(1, -1)}</em>;
        return codePieces(part).map((p, i) => (p.code ? <code key={`${at}-${i}`}>{p.text}</code> : <span key={`${at}-${i}`}>{p.text}</span>));
      })}
    </>
  );
}

// A note rendered: headings (a line of two or more "─" with text), paragraphs, indented lines as written.
export function NoteText({ text }: { text: string }) {
  const blocks = text.split(/\n\s*\n/);
  return (
    <div className="inspector-note">
      {blocks.map((block, at) => {
        const lines = block.split("\n");
        if (lines.every((line) => line.startsWith("    "))) return <pre key={at}>{lines.map((l) => l.slice(4)).join("\n")}</pre>;
        const heading = /^\s*\u2500{2,}\s*(.*?)\s*\u2500*\s*$/.exec(lines[0]);
        if (heading && heading[1] !== "") {
          return (
            <div key={at}>
              <h4>{heading[1]}</h4>
              {lines.length > 1 && (
                <p>
                  <Inline text={lines.slice(1).join(" ")} />
                </p>
              )}
            </div>
          );
        }
        return (
          <p key={at}>
            <Inline text={lines.map((l) => l.trim()).join(" ")} />
          </p>
        );
      })}
    </div>
  );
}

export function CommentsTab(props: { above: string; inside: string; nodeSelected: boolean; onKeep(text: string): Promise<boolean> }) {
  const { above, inside, nodeSelected, onKeep } = props;
  const [editing, setEditing] = useState<string>();
  const keep = async () => {
    if (editing === undefined) return;
    if (editing === above || (await onKeep(editing))) setEditing(undefined);
  };
  return (
    <div className="inspector-comments">
      {editing !== undefined ? (
        <div>
          <TextAreaField
            label="Note"
            rows={4}
            value={editing}
            autoFocus
            onChange={setEditing}
            onKeyDown={(event) => {
              if (event.key === "Escape") setEditing(undefined);
              if (event.key === "Enter" && event.ctrlKey) void keep();
            }}
          />
          <Button title="Keep the note. Save writes it to the inspection." onClick={() => void keep()}>
            OK
          </Button>
        </div>
      ) : above.trim() !== "" ? (
        <NoteText text={above} />
      ) : (
        <p>
          There is no note on this {nodeSelected ? "node" : "inspection"} in the file. A note is the # lines written{" "}
          {nodeSelected ? "above the node" : "above everything else"}.
        </p>
      )}
      {editing === undefined && (
        <Button onClick={() => setEditing(above)}>
          {above.trim() === "" ? "Add a note" : "Edit note"}
        </Button>
      )}
      {inside.trim() !== "" && (
        <div>
          <h4>On its settings</h4>
          <NoteText text={inside} />
        </div>
      )}
    </div>
  );
}
