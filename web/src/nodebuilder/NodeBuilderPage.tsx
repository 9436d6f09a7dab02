// The Node Builder page of the editor.
import type { PageProps } from "../shell/page_props.ts";

export function NodeBuilderPage(_props: PageProps) {
  return <p>Node Builder</p>;
}
