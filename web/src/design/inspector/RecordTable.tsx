// The record table of a list of records or a chain: one row per record, "↑" and "✕" per row,
// "+ Add" for a new one that is sent once its required columns are filled.
import { useEffect, useState } from "react";
import { emptyChoice, referenceCandidates } from "./candidates.ts";
import { useInspector } from "./inspector_context.ts";
import { type TableColumn } from "./chain_columns.ts";
import { cellOf, type RecordRow, recordTableValue } from "./record_value.ts";
import { displayText } from "./value_text.ts";

function complete(row: RecordRow, columns: readonly TableColumn[]): boolean {
  return columns.every((c) => !c.required || displayText(cellOf(row, c.path)) !== "");
}

export function RecordTable(props: {
  path: string;
  columns: TableColumn[];
  required: boolean;
  defaultValue: unknown;
  value: unknown;
  disabled: boolean;
  onWrite(value: string): void;
}) {
  const { path, required, defaultValue, value, disabled, onWrite } = props;
  const columns = props.columns.filter((c) => !(c.values && c.values.length === 1));
  const shared = useInspector();
  const held = (Array.isArray(value) ? value : []) as RecordRow[];
  const [rows, setRows] = useState<RecordRow[]>(held);
  const [adding, setAdding] = useState<RecordRow>();
  useEffect(() => setRows(Array.isArray(value) ? (value as RecordRow[]) : []), [value]);
  const send = (next: RecordRow[]) => {
    setRows(next);
    onWrite(recordTableValue(next, columns.map((c) => ({ name: c.path, type: c.type ?? "string" })), required, defaultValue));
  };
  const edit = (at: number, column: string, cell: unknown) => {
    const row = { ...(at < rows.length ? rows[at] : adding), [column]: cell };
    if (at >= rows.length) {
      if (complete(row, columns)) {
        setAdding(undefined);
        send([...rows, row]);
      } else setAdding(row);
      return;
    }
    send(rows.map((r, i) => (i === at ? row : r)));
  };
  const shownRows = adding ? [...rows, adding] : rows;
  // A chain's first column names each row's operation.
  const discriminator = columns.some((c) => c.ops !== undefined) ? columns[0] : undefined;
  const cellEditor = (row: RecordRow, at: number, column: TableColumn) => {
    const op = discriminator ? displayText(cellOf(row, discriminator.path)) : "";
    if (column.ops && !column.ops.includes(op)) return null;
    const cell = cellOf(row, column.path);
    const text = displayText(cell);
    if (column.reference) {
      const candidates = referenceCandidates(shared.nodes, shared.node.id, column.types, shared.variables);
      return (
        <select value={text} disabled={disabled} onChange={(event) => edit(at, column.path, event.target.value)}>
          {(emptyChoice(candidates, true, text) !== undefined || text === "") && <option value="">(nothing yet)</option>}
          {[...(text && !candidates.includes(text) ? [text] : []), ...candidates].map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
      );
    }
    const values = column.values ?? (column.type === "bool" ? ["true", "false"] : undefined);
    if (values) {
      return (
        <select value={text} disabled={disabled} onChange={(event) => edit(at, column.path, event.target.value)}>
          {!column.required && <option value="">default</option>}
          {column.required && text === "" && <option value="" />}
          {values.map((v) => (
            <option key={v}>{v}</option>
          ))}
        </select>
      );
    }
    return (
      <input
        defaultValue={text}
        key={text}
        disabled={disabled}
        onBlur={(event) => event.target.value !== text && edit(at, column.path, event.target.value)}
        onKeyDown={(event) => event.key === "Enter" && event.currentTarget.blur()}
      />
    );
  };
  return (
    <table className="inspector-records" data-list={path}>
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c.path} title={c.hint}>
              {c.path}
              {c.required ? "*" : ""}
            </th>
          ))}
          <th />
        </tr>
      </thead>
      <tbody>
        {shownRows.length === 0 && (
          <tr>
            <td colSpan={columns.length + 1}>Nothing yet.</td>
          </tr>
        )}
        {shownRows.map((row, at) => (
          <tr key={at}>
            {columns.map((c) => (
              <td key={c.path}>{cellEditor(row, at, c)}</td>
            ))}
            <td>
              {at > 0 && at < rows.length && (
                <button
                  type="button"
                  title="Move this row up one place"
                  disabled={disabled}
                  onClick={() => send([...rows.slice(0, at - 1), rows[at], rows[at - 1], ...rows.slice(at + 1)])}
                >
                  {"\u2191"}
                </button>
              )}
              <button
                type="button"
                title="Remove this row"
                disabled={disabled}
                onClick={() => (at >= rows.length ? setAdding(undefined) : send(rows.filter((_, i) => i !== at)))}
              >
                {"\u2715"}
              </button>
            </td>
          </tr>
        ))}
      </tbody>
      <tfoot>
        <tr>
          <td colSpan={columns.length + 1}>
            <button
              type="button"
              disabled={disabled || adding !== undefined}
              title={adding ? "Finish the row you are adding first." : undefined}
              onClick={() => {
                const row: RecordRow = {};
                for (const c of columns) if (c.required && c.values?.length) row[c.path] = c.values[0];
                if (complete(row, columns)) send([...rows, row]);
                else setAdding(row);
              }}
            >
              + Add
            </button>
          </td>
        </tr>
      </tfoot>
    </table>
  );
}
