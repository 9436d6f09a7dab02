// The documentation's index and the search over it: titles, tags, terms and the synonyms a user
// may type for the words these pages use.

export type DocArea = { id: string; title: string; summary: string };
export type DocEntry = {
  slug: string;
  area: string;
  title: string;
  summary: string;
  tags: string[];
  terms: string[];
};
export type DocIndex = { areas: DocArea[]; pages: DocEntry[]; synonyms: Record<string, string[]> };

function wordsOf(text: string): string[] {
  return text.toLowerCase().split(/[^\p{L}\p{N}_]+/u).filter((word) => word !== "");
}

// What one typed word stands for: itself and the phrases the synonyms give it.
function meanings(word: string, index: DocIndex): string[] {
  return [word, ...(index.synonyms[word] ?? []).map((phrase) => phrase.toLowerCase())];
}

function scoreOf(entry: DocEntry, phrase: string): number {
  const title = entry.title.toLowerCase();
  const slugName = entry.slug.slice(entry.slug.indexOf("/") + 1).replace(/_/g, " ");
  if (entry.tags.some((tag) => tag.toLowerCase() === phrase) || slugName === phrase) return 12;
  if (wordsOf(title).includes(phrase) || (phrase.includes(" ") && title.includes(phrase))) return 10;
  if (entry.terms.some((term) => term.toLowerCase().includes(phrase))) return 6;
  if (entry.summary.toLowerCase().includes(phrase)) return 4;
  if (title.includes(phrase)) return 3;
  return 0;
}

// The pages that match every typed word (through itself or a synonym), best first.
export function searchDocs(query: string, index: DocIndex): DocEntry[] {
  const words = wordsOf(query);
  if (words.length === 0) return [];
  const scored: { entry: DocEntry; score: number }[] = [];
  for (const entry of index.pages) {
    let total = 0;
    let every = true;
    for (const word of words) {
      const best = Math.max(...meanings(word, index).map((phrase) => scoreOf(entry, phrase)));
      if (best === 0) every = false;
      total += best;
    }
    if (every) scored.push({ entry, score: total });
  }
  scored.sort((a, b) => b.score - a.score);
  return scored.map((hit) => hit.entry);
}

// Where a link of a page leads: another page's slug, a picture's address, or an outside address.
export type LinkTarget = { kind: "page"; slug: string } | { kind: "outside"; href: string };

export function resolveLink(fromSlug: string, href: string): LinkTarget {
  if (/^[a-z]+:/i.test(href) || href.startsWith("#")) return { kind: "outside", href };
  const parts = fromSlug.split("/").slice(0, -1);
  for (const part of href.split("#")[0].split("/")) {
    if (part === "..") parts.pop();
    else if (part !== "." && part !== "") parts.push(part);
  }
  return { kind: "page", slug: parts.join("/").replace(/\.md$/, "") };
}
