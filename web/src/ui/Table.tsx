// A table of rows with a header, scrolled inside its own frame when it is wider than its place.
import type { ReactNode, TableHTMLAttributes } from "react";
import { classes } from "./classes.ts";

export interface TableProps extends TableHTMLAttributes<HTMLTableElement> {
  caption?: ReactNode;
  children: ReactNode;
}

export function Table({ caption, children, className, ...rest }: TableProps) {
  return (
    <div className="ui-table-frame">
      <table className={classes("ui-table", className)} {...rest}>
        {caption ? <caption>{caption}</caption> : null}
        {children}
      </table>
    </div>
  );
}
