// The HMI page of the editor.
import type { PageProps } from "../shell/page_props.ts";

export function HmiDesignPage(_props: PageProps) {
  return <p>HMI</p>;
}
