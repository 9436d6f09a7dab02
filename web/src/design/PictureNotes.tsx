// The notes a node writes on its picture, in a box the user moves to another corner, resizes and
// folds; how it was left is kept in the browser (`velmor-notes`) for every picture.
import { useEffect, useRef, useState } from "react";
import { readStored, writeStored } from "../server/storage.ts";

export const NOTES_KEY = "velmor-notes";

const CORNERS = ["top-left", "top-right", "bottom-right", "bottom-left"] as const;
type Corner = (typeof CORNERS)[number];

export interface NotesPlace {
  corner: Corner;
  // The box's size in pixels as the user left it; none: as large as its notes.
  size?: { width: number; height: number };
  folded: boolean;
}

export function readNotesPlace(text: string): NotesPlace {
  try {
    const read = JSON.parse(text || "{}") as Partial<NotesPlace>;
    const corner = CORNERS.includes(read.corner as Corner) ? (read.corner as Corner) : "top-left";
    const size = read.size;
    const sized = size && Number.isFinite(size.width) && Number.isFinite(size.height) && size.width > 0 && size.height > 0;
    return { corner, size: sized ? { width: size.width, height: size.height } : undefined, folded: read.folded === true };
  } catch {
    return { corner: "top-left", folded: false };
  }
}

export interface Note {
  text: string;
  tone: string;
}

export function PictureNotes({ notes }: { notes: readonly Note[] }) {
  const [place, setPlace] = useState(() => readNotesPlace(readStored("local", NOTES_KEY)));
  const keep = (next: NotesPlace) => {
    setPlace(next);
    writeStored("local", NOTES_KEY, JSON.stringify(next));
  };
  const list = useRef<HTMLUListElement>(null);
  // Dragging the box's corner gives it a size of its own (the browser writes it on the box), kept.
  const placeRef = useRef(place);
  placeRef.current = place;
  useEffect(() => {
    const element = list.current;
    if (!element) return;
    const watch = new ResizeObserver(() => {
      if (!element.style.width || !element.style.height) return;
      const size = { width: Math.round(element.offsetWidth), height: Math.round(element.offsetHeight) };
      const kept = placeRef.current.size;
      if (size.width === 0 || (kept && kept.width === size.width && kept.height === size.height)) return;
      keep({ ...placeRef.current, size });
    });
    watch.observe(element);
    return () => watch.disconnect();
  });
  const next = CORNERS[(CORNERS.indexOf(place.corner) + 1) % CORNERS.length];
  return (
    <div className={`picture-notes-box picture-notes-${place.corner}`} data-corner={place.corner} data-folded={place.folded ? "yes" : "no"}>
      <div className="picture-notes-bar">
        <button
          type="button"
          className="picture-notes-fold"
          aria-expanded={!place.folded}
          title={place.folded ? "Show the notes" : "Fold the notes away"}
          onClick={() => keep({ ...place, folded: !place.folded })}
        >
          {place.folded ? `▸ Notes (${notes.length})` : "▾ Notes"}
        </button>
        <button
          type="button"
          className="picture-notes-move"
          title={`Move the notes to the ${next.replace("-", " ")} corner`}
          aria-label={`Move the notes to the ${next.replace("-", " ")} corner`}
          onClick={() => keep({ ...place, corner: next })}
        >
          ⤡
        </button>
      </div>
      {place.folded ? null : (
        <ul
          ref={list}
          className="picture-notes"
          style={place.size ? { width: place.size.width, height: place.size.height } : undefined}
          title="Drag the bottom right corner to resize the notes."
        >
          {notes.map((note, at) => (
            <li key={at} className={`picture-note-${note.tone}`}>
              {note.text}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
