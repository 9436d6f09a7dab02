// The expression editor: written when the focus leaves its text, for whatever it goes to (the
// Check button beside it included), and the text differs from the last written; "Check" asks the
// engine without writing. Check and the insertion buttons, clicked, leave the focus in the text.
import { useEffect, useRef, useState } from "react";
import { Button, TextAreaField, TextField } from "../../ui/index.ts";
import { failedVerbMessage } from "../../server/messages.ts";
import { nodesBefore } from "./candidates.ts";
import { useInspector } from "./inspector_context.ts";
import { membersOf } from "./records.ts";
import { displayText } from "./value_text.ts";
import type { WriteResult } from "./write_queue.ts";
import { checkOutcome } from "./expression_check.ts";

interface LanguageEntry {
  name?: string;
  spelling?: string;
  signature?: string;
  group?: string;
  summary?: string;
  available?: boolean;
}

// The catalogue's entries by group, the groups in the order they first appear.
function groupsOf(entries: readonly LanguageEntry[]): Array<[string, LanguageEntry[]]> {
  const groups = new Map<string, LanguageEntry[]>();
  for (const entry of entries) {
    const group = entry.group ?? "Other";
    groups.set(group, [...(groups.get(group) ?? []), entry]);
  }
  return [...groups.entries()];
}

let language: Promise<{ operator?: LanguageEntry[]; function?: LanguageEntry[] }> | undefined;

// The language catalogue, asked once per page and again after a failure.
function readLanguage(read: () => Promise<unknown>) {
  language ??= read().then(
    (json) => json as { operator?: LanguageEntry[]; function?: LanguageEntry[] },
    (error: unknown) => {
      language = undefined;
      throw error;
    },
  );
  return language;
}

// A press on a button that works on the text leaves the focus in the text, so the text is not
// left (and written) half-made.
const keepFocus = (event: { preventDefault(): void }) => event.preventDefault();

export function ExpressionEditor(props: {
  label: string;
  path: string;
  value: unknown;
  disabled: boolean;
  // A cell of a record table has no setting of its own for `check` to try.
  checkable?: boolean;
  onWrite(value: string): Promise<WriteResult>;
}) {
  const { label, path, value, disabled, onWrite, checkable = true } = props;
  const shared = useInspector();
  const [text, setText] = useState(displayText(value));
  const [verdict, setVerdict] = useState<{ ok: boolean; reason?: string }>();
  const lastWritten = useRef(displayText(value));
  const box = useRef<HTMLDivElement>(null);
  const [search, setSearch] = useState("");
  const [languageSearch, setLanguageSearch] = useState("");
  const [catalogue, setCatalogue] = useState<LanguageEntry[]>([]);
  // The node's value coming back as this editor wrote it leaves what is typed since alone.
  useEffect(() => {
    if (displayText(value) === lastWritten.current) return;
    setText(displayText(value));
    lastWritten.current = displayText(value);
  }, [value]);
  useEffect(() => {
    readLanguage(() => shared.server.runVerbJson(["expression"]))
      .then((json) => setCatalogue([...(json.operator ?? []), ...(json.function ?? []).filter((f) => f.available !== false)]))
      .catch(() => setCatalogue([]));
  }, [shared.server]);

  const write = async () => {
    const typed = text.trim();
    if (typed === lastWritten.current) return;
    const written = await onWrite(typed);
    if (written.failed !== undefined) return setVerdict({ ok: false, reason: written.failed });
    lastWritten.current = typed;
    // The engine writes an expression it cannot use and says why: the editor says so too.
    setVerdict(written.notes ? { ok: false, reason: written.notes } : undefined);
  };
  const check = async () => {
    const argv = ["check", shared.pipeline, shared.node.id, path, text.trim()];
    try {
      const answer = await shared.server.runVerb([...argv, "--json"]);
      const outcome = checkOutcome(answer.stdout);
      if (outcome) setVerdict(outcome);
      else setVerdict({ ok: false, reason: failedVerbMessage(argv, answer) });
    } catch (error) {
      shared.fail(error instanceof Error ? error.message : String(error));
    }
  };
  const insert = (piece: string, cursorBack = 0) => {
    const el = box.current?.querySelector("textarea");
    const at = el?.selectionStart ?? text.length;
    const end = el?.selectionEnd ?? at;
    const next = text.slice(0, at) + piece + text.slice(end);
    setText(next);
    requestAnimationFrame(() => {
      el?.focus();
      const cursor = at + piece.length - cursorBack;
      el?.setSelectionRange(cursor, cursor);
    });
  };
  const earlier = nodesBefore(shared.nodes, shared.node.id);
  const wanted = search;
  const matching = (query: string, names: string[]) => {
    const q = query.trim().toLowerCase();
    return q === "" || names.some((n) => n.toLowerCase().includes(q));
  };
  const matches = (...names: string[]) => matching(wanted, names);
  return (
    <div className="inspector-expression" ref={box}>
      <TextAreaField
        label={label}
        rows={3}
        value={text}
        disabled={disabled}
        data-path={path}
        placeholder="edge.found and gap.verdict == 'pass'"
        onChange={setText}
        onBlur={() => void write()}
      />
      {checkable && (
        <Button
          title="Ask the engine whether this expression would work. Nothing is written."
          onMouseDown={keepFocus}
          onClick={() => void check()}
        >
          Check
        </Button>
      )}
      {verdict && (
        <p className={verdict.ok ? "inspector-valid" : "inspector-invalid"}>
          {verdict.ok ? "Expression valid" : "Expression invalid"}
          {verdict.reason ? `: ${verdict.reason}` : ""}
        </p>
      )}
      <details>
        <summary>Variables</summary>
        {shared.variables.map((v) => (
          <Button key={v.name} onMouseDown={keepFocus} onClick={() => insert(`var.${v.name}`)}>
            <code>var.{v.name}</code> {v.type} {v.persistent ? "survives a restart" : `starts at ${displayText(v.initial)}`}{" "}
            {displayText(v.value)}
          </Button>
        ))}
      </details>
      <details>
        <summary>Nodes</summary>
        <TextField label="Search in outputs" type="search" placeholder="area" value={search} onChange={setSearch} />
        {earlier.length === 0 && (
          <p>No node runs before this one. Draw an arrow into it and what those nodes measured appears here.</p>
        )}
        {earlier.flatMap((node) =>
          (node.out ?? [])
            .filter((out) => out.in_expression !== false && out.produced !== false)
            .flatMap((out) => [
              matches(node.id, out.name) && (
                <Button key={`${node.id}.${out.name}`} onMouseDown={keepFocus} onClick={() => insert(`${node.id}.${out.name}`)}>
                  <code>
                    {node.id}.{out.name}
                  </code>
                </Button>
              ),
              ...membersOf(out)
                .filter((m) => m.in_expression !== false && matches(node.id, out.name, m.name))
                .map((m) => (
                  <Button key={`${node.id}.${out.name}.${m.name}`} onMouseDown={keepFocus} onClick={() => insert(`${node.id}.${out.name}.${m.name}`)}>
                    <code>
                      {node.id}.{out.name}.{m.name}
                    </code>
                  </Button>
                )),
            ]),
        )}
      </details>
      <details>
        <summary>Operators and functions</summary>
        <TextField label="Search the language" type="search" placeholder="round" value={languageSearch} onChange={setLanguageSearch} />
        {groupsOf(catalogue.filter((entry) => matching(languageSearch, [entry.name ?? entry.spelling ?? "", entry.group ?? ""]))).map(
          ([group, entries]) => (
            <div key={group} className="inspector-language-group">
              <h5>{group}</h5>
              {entries.map((entry) => (
                <Button
                  key={`${entry.group}-${entry.name ?? entry.spelling}`}
                  title={entry.summary}
                  onMouseDown={keepFocus}
                  onClick={() => (entry.name ? insert(`${entry.name}()`, 1) : insert(entry.spelling ?? ""))}
                >
                  <code>{entry.signature ?? entry.name ?? entry.spelling}</code>
                </Button>
              ))}
            </div>
          ),
        )}
      </details>
    </div>
  );
}
