// What the page's clips take of the MP4 and WebM muxer (mediabunny, from
// npm): the build bundles these and what they need, and no more, into the
// site's mediabunny.js, which the clip worker loads as the global
// Mediabunny, for web/clip/clip-muxer.js. A name that starts to be used
// there goes here.
export {
  EncodedPacket,
  EncodedVideoPacketSource,
  Mp4OutputFormat,
  Output,
  StreamTarget,
  WebMOutputFormat,
} from 'mediabunny';
