// The Target page of the editor.
import type { PageProps } from "../shell/page_props.ts";

export function TargetPage(_props: PageProps) {
  return <p>Target</p>;
}
