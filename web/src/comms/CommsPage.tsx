// The Communications page of the editor.
import type { PageProps } from "../shell/page_props.ts";

export function CommsPage(_props: PageProps) {
  return <p>Communications</p>;
}
