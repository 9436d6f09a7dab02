// The columns of a record table: the entries of a list of records, or a chain's discriminator
// and the settings of its operations; which of them stand as columns and which fold under a row.
import type { Param } from "./records.ts";

export interface TableColumn extends Param {
  // The operations of a chain this column belongs to; every one when undefined.
  ops?: string[];
  // Each declaring operation's own words for this column.
  opValues?: Record<string, string[]>;
  // Shown as a column of its own even when it is not required.
  column?: boolean;
}

// An entry of a list of records, as the manifest describes it (its key under `name`).
interface EntryDecl extends Partial<Param> {
  name?: string;
  column?: boolean;
}

const CHAIN_NUMBER_TYPES = ["f32", "f64", "i32", "i64", "u32", "u64"];

// The entries of a list of records as columns: the key each item carries is the column's path.
export function entryColumns(param: Param): TableColumn[] {
  return ((param.entry ?? []) as EntryDecl[]).map((entry) => ({ ...entry, path: entry.path ?? entry.name ?? "" }));
}

// The columns of a chain: its discriminator first, then each operation's settings in order.
export function chainColumns(param: Param): TableColumn[] {
  const key = param.clause_key ?? "op";
  const clauses = param.clause ?? [];
  const ops = clauses.map((c) => String(c.op ?? c.name ?? ""));
  const columns: TableColumn[] = [{ path: key, type: "string", required: true, values: ops }];
  const declared = new Map<string, Param[]>();
  clauses.forEach((clause, at) => {
    for (const setting of clause.param ?? []) {
      let column = columns.find((c) => c.path === setting.path);
      if (!column) {
        column = { ...setting, ops: [], opValues: {} };
        delete column.values;
        columns.push(column);
      }
      column.ops!.push(ops[at]);
      if (setting.values?.length) {
        column.opValues![ops[at]] = setting.values;
        column.values = [...(column.values ?? []), ...setting.values.filter((v) => !column.values?.includes(v))];
      }
      declared.set(setting.path, [...(declared.get(setting.path) ?? []), setting]);
    }
  });
  return columns.map((c, at) => {
    if (at === 0) return c;
    const settings = declared.get(c.path) ?? [];
    const everyOp = c.ops!.length === ops.length;
    return {
      ...c,
      ops: everyOp ? undefined : c.ops,
      required: c.path === "feature" || (everyOp && settings.every((s) => s.required === true)),
      column: everyOp && CHAIN_NUMBER_TYPES.includes(settings[0]?.type ?? ""),
    };
  });
}

// The columns of a record table setting, whichever kind it is.
export function tableColumns(param: Param): TableColumn[] {
  return param.type === "chain" ? chainColumns(param) : entryColumns(param);
}

// Which columns stand in the table and which fold under each row: a column of one word alone is
// not shown (its value is still written back); when some shown column is required, the required
// ones and those marked to stand alone are columns and the rest fold; otherwise all stand.
export function shownColumns(columns: readonly TableColumn[]): { shown: TableColumn[]; folded: TableColumn[] } {
  const visible = columns.filter((c) => !(c.values && c.values.length === 1));
  if (!visible.some((c) => c.required)) return { shown: visible, folded: [] };
  return {
    shown: visible.filter((c) => c.required || c.column),
    folded: visible.filter((c) => !c.required && !c.column),
  };
}

// Whether a column is offered in a row of the chain operation `op` (every row of a plain list).
export function columnApplies(column: TableColumn, op: string): boolean {
  return column.ops === undefined || op === "" || column.ops.includes(op);
}

// The choices of a cell in a row of operation `op`: that operation's own words, else the
// column's, else true and false for a boolean; undefined for a free cell.
export function cellChoices(column: TableColumn, op: string): string[] | undefined {
  const own = column.opValues?.[op];
  if (own && own.length > 0) return own;
  if (column.values && column.values.length > 0) return column.values;
  if (column.type === "bool") return ["true", "false"];
  return undefined;
}
