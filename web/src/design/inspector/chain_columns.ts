// The columns of a record table: a chain's discriminator and the columns of its operations.
import type { Param } from "./records.ts";

export interface TableColumn extends Param {
  // The operations of a chain this column belongs to; every one when undefined.
  ops?: string[];
}

// The columns of a chain: its discriminator first, then each operation's columns.
export function chainColumns(param: Param): TableColumn[] {
  const key = param.clause_key ?? "op";
  const clauses = param.clause ?? [];
  const ops = clauses.map((c) => String(c.name ?? c.op ?? ""));
  const columns: TableColumn[] = [{ path: key, type: "string", required: true, values: ops }];
  clauses.forEach((clause, at) => {
    for (const column of clause.param ?? []) {
      const held = columns.find((c) => c.path === column.path);
      if (held) held.ops = [...(held.ops ?? []), ops[at]];
      else columns.push({ ...column, ops: [ops[at]] });
    }
  });
  return columns.map((c) => (c.ops && c.ops.length === ops.length ? { ...c, ops: undefined } : c));
}
