// What a tab that the editor server does not let in shows instead of the editor: how to open it.
import { Frame } from "../screens/Frame.tsx";

export const NO_ACCESS_TITLE = "This tab cannot open the editor";

export function NoAccessPage() {
  return (
    <Frame title="Velmor editor">
      <div className="no-access">
        <h1>{NO_ACCESS_TITLE}</h1>
        <p>
          The editor server lets in only the browser that opened the address it printed: that address carries its access
          token. This tab was opened without it, or the server has been started again since.
        </p>
        <ol>
          <li>
            Find the address <code>velmor serve</code> printed when it started: it ends in <code>?token=</code> and a long
            word.
          </li>
          <li>Open that address in this browser. Tabs opened afterwards work too, until the server stops.</li>
        </ol>
      </div>
    </Frame>
  );
}
