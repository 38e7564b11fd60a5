// The one place where the clip worker meets the muxer (the site's copy of
// mediabunny, whose script sets the global Mediabunny): it puts the
// encoder's chunks into an MP4 or a WebM, as they come. It uses six of the
// package's exports: Output, Mp4OutputFormat, WebMOutputFormat,
// StreamTarget, EncodedVideoPacketSource and EncodedPacket.
//
// smirrelMuxer.open({format: 'mp4' or 'webm', codec: 'avc' or 'vp9', fps,
//                    write({data, position})})
// gives {add(chunk, metadata), finish()}, each a promise: add() takes an
// EncodedVideoChunk and the metadata its encoder handed over with it (the
// first one's decoder configuration is the file's); finish() writes the
// index. The file comes out through write(), in order but for a few small
// writes back over bytes already written (a box's size); the MP4's index
// goes after the frames, so nothing is reserved for it.
'use strict';

self.smirrelMuxer = {
  open: function(options) {
    var mb = self.Mediabunny;
    var output = new mb.Output({
      format: options.format == 'mp4' ? new mb.Mp4OutputFormat({fastStart: false}) :
                                        new mb.WebMOutputFormat(),
      target: new mb.StreamTarget(new WritableStream({write: options.write}), {chunked: true})
    });
    var source = new mb.EncodedVideoPacketSource(options.codec);
    output.addVideoTrack(source, {frameRate: options.fps});
    var started = output.start();
    return {
      add: function(chunk, metadata) {
        return started.then(function() {
          return source.add(mb.EncodedPacket.fromEncodedChunk(chunk), metadata);
        });
      },
      finish: function() {
        return started.then(function() {
          source.close();
          return output.finalize();
        });
      }
    };
  }
};
