// Keeps the chart's boxes and arrows the same objects from one drawing to the next while what they
// show is unchanged, so the canvas redraws only those that changed (an edit's reload changes few).
export class StableItems<T> {
  private kept = new Map<string, { signature: string; item: T }>();
  private last: T[] = [];

  // The item of `id`: the one kept when `parts` are as before, else a new one from `make`.
  item(id: string, parts: unknown, make: () => T): T {
    const signature = JSON.stringify(parts);
    const before = this.kept.get(id);
    if (before && before.signature === signature) return before.item;
    const item = make();
    this.kept.set(id, { signature, item });
    return item;
  }

  // The list given last time when it holds the same items in the same order, so the canvas is not
  // handed a new list of unchanged items (it would go through every one of them again).
  list(items: T[]): T[] {
    const same = items.length === this.last.length && items.every((item, at) => item === this.last[at]);
    if (!same) this.last = items;
    return this.last;
  }

  // Forgets the items whose ids are not in `ids`.
  keepOnly(ids: Iterable<string>): void {
    const wanted = new Set(ids);
    for (const id of this.kept.keys()) if (!wanted.has(id)) this.kept.delete(id);
  }
}

// Whether two sets of places are the same.
type Places = Readonly<Record<string, { x: number; y: number }>>;

export function samePlaces(a: Places, b: Places): boolean {
  const names = Object.keys(a);
  if (names.length !== Object.keys(b).length) return false;
  return names.every((name) => b[name] !== undefined && a[name].x === b[name].x && a[name].y === b[name].y);
}
