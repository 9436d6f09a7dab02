// The rail on the left of the Target, Camera, Communications and Node Builder pages: the page's
// choosers on top, then its places, one of which is shown beside the rail.
import type { ReactNode } from "react";
import { readStored, writeStored } from "../server/storage.ts";
import { Button } from "../ui/index.ts";

export interface Place<Key extends string> {
  key: Key;
  label: string;
  hint: string;
  // Greyed and not choosable (a place about a thing not chosen yet).
  disabled?: boolean;
}

// The place stored under `storageKey`, or the first place when the stored text names none.
export function storedPlace<Key extends string>(storageKey: string, places: readonly Place<Key>[]): Key {
  const stored = readStored("local", storageKey);
  return (places.find((place) => place.key === stored) ?? places[0]!).key;
}

export function rememberPlace(storageKey: string, key: string): void {
  writeStored("local", storageKey, key);
}

interface RailProps<Key extends string> {
  places: readonly Place<Key>[];
  current: Key;
  onChoose: (key: Key) => void;
  // The choosers above the places (a machine, a camera…).
  children?: ReactNode;
  // How many places stand above the choosers (none unless given).
  placesAbove?: number;
}

export function Rail<Key extends string>({ places, current, onChoose, children, placesAbove = 0 }: RailProps<Key>) {
  const list = (shown: readonly Place<Key>[]) => (
    <ul className="rail-places">
      {shown.map((place) => (
        <li key={place.key}>
          <Button
            className="ui-row"
            aria-pressed={place.key === current}
            disabled={place.disabled === true}
            onClick={() => onChoose(place.key)}>
            <span className="rail-label">{place.label}</span>
            <span className="rail-hint">{place.hint}</span>
          </Button>
        </li>
      ))}
    </ul>
  );
  return (
    <nav className="rail">
      {placesAbove > 0 ? list(places.slice(0, placesAbove)) : null}
      {children}
      {list(places.slice(placesAbove))}
    </nav>
  );
}
