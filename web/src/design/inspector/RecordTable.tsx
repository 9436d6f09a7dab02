// The record table of a list of records or a chain: one row per record, "↑" and "✕" per row,
// "+ Add" for a new one that is sent once its required columns are filled; the columns that do
// not stand on their own fold into a "▾" panel under each row.
import { Fragment, useEffect, useState } from "react";
import { acceptedTypes, emptyChoice, isReference, referenceCandidates } from "./candidates.ts";
import { useInspector } from "./inspector_context.ts";
import { cellChoices, columnApplies, shownColumns, type TableColumn } from "./chain_columns.ts";
import { ExpressionEditor } from "./ExpressionEditor.tsx";
import { chosenFieldNames } from "./fields.ts";
import { cellOf, type RecordRow, recordTableValue } from "./record_value.ts";
import { displayText } from "./value_text.ts";
import type { WriteResult } from "./write_queue.ts";
import { Button } from "../../ui/index.ts";

function complete(row: RecordRow, columns: readonly TableColumn[]): boolean {
  return columns.every((c) => !c.required || displayText(cellOf(row, c.path)) !== "");
}

// A row with one cell changed; a dotted column name sets a key inside a nested table.
function withCell(row: RecordRow, name: string, cell: unknown): RecordRow {
  if (name in row || !name.includes(".")) return { ...row, [name]: cell };
  const [first, ...rest] = name.split(".");
  const inner = row[first];
  const nested = inner !== null && typeof inner === "object" && !Array.isArray(inner) ? (inner as RecordRow) : {};
  return { ...row, [first]: withCell(nested, rest.join("."), cell) };
}

// The title of a row's fold: the folded columns, which of them are set, and how many.
function foldTitle(row: RecordRow, folded: readonly TableColumn[]): string {
  const set = folded.filter((c) => displayText(cellOf(row, c.path)) !== "").map((c) => c.path);
  const names = folded.map((c) => c.path).join(", ");
  return set.length === 0 ? `More: ${names}. None is set.` : `More: ${names}. Set: ${set.join(", ")} (${set.length}).`;
}

export function RecordTable(props: {
  path: string;
  columns: TableColumn[];
  required: boolean;
  defaultValue: unknown;
  value: unknown;
  disabled: boolean;
  onWrite(value: string): Promise<WriteResult>;
}) {
  const { path, columns, required, defaultValue, value, disabled, onWrite } = props;
  const { shown, folded } = shownColumns(columns);
  const shared = useInspector();
  const [rows, setRows] = useState<RecordRow[]>(Array.isArray(value) ? (value as RecordRow[]) : []);
  const [adding, setAdding] = useState<RecordRow>();
  const [open, setOpen] = useState<ReadonlySet<number>>(new Set());
  const [expression, setExpression] = useState<{ row: number; column: string }>();
  useEffect(() => setRows(Array.isArray(value) ? (value as RecordRow[]) : []), [value]);
  // Every column is written, the ones not shown too, so nothing the rows hold is lost.
  const written = columns.map((c) => ({ name: c.path, type: c.type ?? "string", item_type: c.item_type, ops: c.ops }));
  const send = (next: RecordRow[]) => {
    setRows(next);
    return onWrite(recordTableValue(next, written, required, defaultValue));
  };
  const edit = (at: number, column: string, cell: unknown): Promise<WriteResult> => {
    const row = withCell(at < rows.length ? rows[at] : (adding ?? {}), column, cell);
    if (at >= rows.length) {
      if (!complete(row, columns)) {
        setAdding(row);
        return Promise.resolve({});
      }
      setAdding(undefined);
      return send([...rows, row]);
    }
    return send(rows.map((r, i) => (i === at ? row : r)));
  };
  const shownRows = adding ? [...rows, adding] : rows;
  // A chain's first column names each row's operation.
  const discriminator = columns.some((c) => c.ops !== undefined || c.opValues !== undefined) ? columns[0] : undefined;
  const variableNames = (column: string) => [
    ...new Set([
      ...shared.variables.map((v) => v.name),
      ...shownRows.map((r) => displayText(cellOf(r, column))).filter((name) => name !== ""),
    ]),
  ];

  const cellEditor = (row: RecordRow, at: number, column: TableColumn) => {
    const op = discriminator && column !== discriminator ? displayText(cellOf(row, discriminator.path)) : "";
    if (!columnApplies(column, op)) return null;
    const text = displayText(cellOf(row, column.path));
    const label = `${path} ${at + 1} ${column.path}`;
    if (isReference(column)) {
      const candidates = referenceCandidates(shared.nodes, shared.node.id, acceptedTypes(column), shared.variables);
      return (
        <select aria-label={label} value={text} disabled={disabled} onChange={(event) => void edit(at, column.path, event.target.value)}>
          {(emptyChoice(candidates, true, text) !== undefined || text === "") && <option value="">(nothing yet)</option>}
          {[...(text && !candidates.includes(text) ? [text] : []), ...candidates].map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
      );
    }
    if (column.type === "expression") {
      const chosen = expression?.row === at && expression.column === column.path;
      return (
        <Button
          aria-label={label}
          aria-pressed={chosen}
          className="inspector-cell-expression"
          disabled={disabled}
          onClick={() => setExpression(chosen ? undefined : { row: at, column: column.path })}
        >
          <code>{text || "\u2026"}</code>
        </Button>
      );
    }
    const fieldNames = column.type === "field_name" ? chosenFieldNames(shared.manifest, shared.node) : [];
    const choices = column === discriminator ? column.values : (cellChoices(column, op) ?? (fieldNames.length > 0 ? fieldNames : undefined));
    if (choices) {
      return (
        <select aria-label={label} value={text} disabled={disabled} onChange={(event) => void edit(at, column.path, event.target.value)}>
          {!column.required && <option value="">default</option>}
          {column.required && text === "" && <option value="" />}
          {[...(text && !choices.includes(text) ? [text] : []), ...choices].map((v) => (
            <option key={v}>{v}</option>
          ))}
        </select>
      );
    }
    const variables = column.type === "variable_name" ? `${path}-${column.path}-variables` : undefined;
    return (
      <>
        <input
          aria-label={label}
          defaultValue={text}
          key={text}
          disabled={disabled}
          list={variables}
          placeholder={column.required || column.column ? undefined : "default"}
          title={text === "" ? column.guide : undefined}
          onBlur={(event) => event.target.value !== text && void edit(at, column.path, event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && event.currentTarget.blur()}
        />
        {variables && (
          <datalist id={variables}>
            {variableNames(column.path).map((name) => (
              <option key={name} value={name} />
            ))}
          </datalist>
        )}
      </>
    );
  };

  const toggle = (at: number) =>
    setOpen((held) => {
      const next = new Set(held);
      if (!next.delete(at)) next.add(at);
      return next;
    });
  const span = shown.length + 1;
  const editing = expression && expression.row < shownRows.length ? expression : undefined;
  return (
    <div className="inspector-record-table">
      <table className="inspector-records" data-list={path}>
        <thead>
          <tr>
            {shown.map((c) => (
              <th key={c.path} title={c.guide ?? c.hint}>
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
              <td colSpan={span}>Nothing yet.</td>
            </tr>
          )}
          {shownRows.map((row, at) => {
            const op = discriminator ? displayText(cellOf(row, discriminator.path)) : "";
            const ownFolded = folded.filter((c) => columnApplies(c, op));
            const setCount = ownFolded.filter((c) => displayText(cellOf(row, c.path)) !== "").length;
            return (
              <Fragment key={at}>
                <tr>
                  {shown.map((c) => (
                    <td key={c.path}>{cellEditor(row, at, c)}</td>
                  ))}
                  <td className="inspector-row-tools">
                    {ownFolded.length > 0 && (
                      <Button title={foldTitle(row, ownFolded)} aria-expanded={open.has(at)} onClick={() => toggle(at)}>
                        {"\u25be"}
                        {setCount > 0 ? ` ${setCount}` : ""}
                      </Button>
                    )}
                    {at > 0 && at < rows.length && (
                      <Button
                        title="Move this row up one place"
                        disabled={disabled}
                        onClick={() => void send([...rows.slice(0, at - 1), rows[at], rows[at - 1], ...rows.slice(at + 1)])}
                      >
                        {"\u2191"}
                      </Button>
                    )}
                    <Button
                      title="Remove this row"
                      disabled={disabled}
                      onClick={() => (at >= rows.length ? setAdding(undefined) : void send(rows.filter((_, i) => i !== at)))}
                    >
                      {"\u2715"}
                    </Button>
                  </td>
                </tr>
                {open.has(at) && ownFolded.length > 0 && (
                  <tr className="inspector-fold">
                    <td colSpan={span}>
                      {ownFolded.map((c) => (
                        <label key={c.path} className="inspector-fold-field">
                          <span>{c.path}</span> {cellEditor(row, at, c)}
                        </label>
                      ))}
                    </td>
                  </tr>
                )}
              </Fragment>
            );
          })}
        </tbody>
        <tfoot>
          <tr>
            <td colSpan={span}>
              <Button
                disabled={disabled || adding !== undefined}
                title={adding ? "Finish the row you are adding first." : undefined}
                onClick={() => {
                  let row: RecordRow = {};
                  for (const c of columns) if (c.required && c.values?.length) row = withCell(row, c.path, c.values[0]);
                  if (complete(row, columns)) void send([...rows, row]);
                  else setAdding(row);
                }}
              >
                + Add
              </Button>
            </td>
          </tr>
        </tfoot>
      </table>
      {editing && (
        <ExpressionEditor
          key={`${editing.row}-${editing.column}`}
          label={`${editing.column}, row ${editing.row + 1}`}
          path={`${path} ${editing.row + 1} ${editing.column}`}
          value={cellOf(shownRows[editing.row], editing.column)}
          disabled={disabled}
          checkable={false}
          onWrite={(text) => edit(editing.row, editing.column, text)}
        />
      )}
    </div>
  );
}
