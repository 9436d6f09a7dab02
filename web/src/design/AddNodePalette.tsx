// The Add node palette: the node types this inspection can use, by category, filtered by a word.
import { useState } from "react";
import { Button, TextField } from "../ui/index.ts";
import type { TypeLook } from "./Flowchart.tsx";

export function AddNodePalette({
  types,
  onChoose,
  onClose,
}: {
  types: ReadonlyMap<string, TypeLook>;
  onChoose: (type: string) => void;
  onClose: () => void;
}) {
  const [filter, setFilter] = useState("");
  const word = filter.trim().toLowerCase();
  const byCategory = new Map<string, [string, TypeLook][]>();
  for (const [type, look] of types) {
    const text = `${type} ${look.name ?? ""} ${look.summary ?? ""} ${look.category ?? ""}`.toLowerCase();
    if (word && !text.includes(word)) continue;
    const category = look.category ?? "Other";
    byCategory.set(category, [...(byCategory.get(category) ?? []), [type, look]]);
  }
  return (
    <div className="add-palette" role="dialog" aria-label="Add node" onKeyDown={(event) => event.key === "Escape" && onClose()}>
      <TextField label="Find a node type" type="search" autoFocus placeholder="blob" value={filter} onChange={setFilter} />
      {[...byCategory.keys()].sort().map((category) => (
        <section key={category}>
          <h3>{category}</h3>
          <ul>
            {byCategory.get(category)!.map(([type, look]) => (
              <li key={type}>
                <Button className="ui-row" title={look.summary} onClick={() => onChoose(type)}>
                  {look.name ?? type}
                </Button>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
